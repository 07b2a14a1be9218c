// Precompiled for the window libraries: the core set, Qt Widgets and the Qwt plot.
#pragma once

#include "core.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>
