// Precompiled for every test suite: the core set, Qt Widgets (each suite has a QApplication)
// and GoogleTest.
#pragma once

#include "core.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
