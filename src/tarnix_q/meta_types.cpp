#include "tarnix_q/meta_types.h"

#include <QMetaType>
#include <QStringList>

#include "tarnix_q/gpio/gpio_reader.h"
#include "tarnix_q/oscilloscope/curve_payload.h"
#include "tarnix_q/product/operating_modes.h"
#include "tarnix_q/screenshot/external_media_state.h"
#include "tarnix_q/testplan/plan_session.h"
#include "txresults/run_writer.h"

namespace tarnixq {

void register_meta_types() {
    // The names are the ones the signal signatures spell, so that queued connections made
    // with either form find the type.
    qRegisterMetaType<CurveState>("tarnixq::CurveState");
    qRegisterMetaType<Current>("tarnixq::Current");
    qRegisterMetaType<Frequency>("tarnixq::Frequency");
    qRegisterMetaType<Voltage>("tarnixq::Voltage");
    qRegisterMetaType<CurvePayload>("tarnixq::CurvePayload");
    qRegisterMetaType<QStringList>("QStringList");
    qRegisterMetaType<ExternalMediaState>("tarnixq::ExternalMediaState");
    qRegisterMetaType<GpioState>("tarnixq::GpioState");
    // The plan session's announcements may be recorded on another thread.
    qRegisterMetaType<PinVerdict>("tarnixq::PinVerdict");
    qRegisterMetaType<std::optional<double>>("std::optional<double>");
    // The test-plan tab's passes go to the results writer on its own thread.
    txresults::RunWriter::register_types();
}

}  // namespace tarnixq
