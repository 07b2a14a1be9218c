#pragma once
// An emulated ASA analyser: the device state and its XML-RPC methods (AnalyserModel), and a
// small HTTP/1.1 server on the loopback interface that hands each request body to xmlrpc-c's
// method registry (AnalyserServer). The HTTP layer is ours so that faults can be staged at the
// connection: a method can be told to stall (the request is read and never answered) or to
// drop the connection instead of answering.

#include <xmlrpc-c/base.h>
#include <xmlrpc-c/server.h>

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace asaemu {

// What a method does instead of its normal work.
struct Fault {
    enum class Kind { Status, Stall, Drop, HttpError };
    Kind kind = Kind::Status;
    int status = 0;  // for Kind::Status: the status answered
};

// The settings record of the analyser, as it travels over the wire.
struct Settings {
    double sampling_rate_hz = 12254;
    double probe_signal_frequency_hz = 100;
    int number_points = 512;
    int number_charge_points = 512;
    double voltage_ampl_v = 5;
    double max_current_m_a = 5;
    int measure_flags = 1;
    int debug_model_type = 2;  // capacitor
    double debug_model_nominal = 1e-7;
    int trigger_mode = 1;
};

inline constexpr int NUM_COMBINATION = 380;
inline constexpr int MAX_NUM_POINTS = 1000;

class AnalyserModel {
  public:
    AnalyserModel();

    // Stages a fault for a method given by its wire name without "asa." ("get_iv_curve").
    void set_fault(const std::string& method, const Fault& fault) { faults_[method] = fault; }
    void clear_fault(const std::string& method) { faults_.erase(method); }
    void clear_faults() { faults_.clear(); }
    void set_buttons(int gray, int blue) { buttons_ = {gray, blue}; }
    // Curves are cut to at most this many points (0: as many as asked for), as an analyser
    // that sends a part of the period.
    void set_curve_points(int points) { curve_points_ = points; }
    // Overwrites one numeric field of the settings record as the analyser reports it, without
    // the checks of set_settings (a confused analyser). False for an unknown field.
    bool overwrite_setting(const std::string& field, double value);

    // Registers every method of the analyser with the registry.
    void register_methods(xmlrpc_env* env, xmlrpc_registry* registry);

  private:
    using Clock = std::chrono::steady_clock;
    using Handler = xmlrpc_value* (AnalyserModel::*)(xmlrpc_env*, xmlrpc_value*);
    struct Method {
        AnalyserModel* model;
        std::string name;
        Handler handler;
    };

    static xmlrpc_value* dispatch(xmlrpc_env* env, xmlrpc_value* params, void* server_info,
                                  void* call_info);

    xmlrpc_value* calibrate(xmlrpc_env* env, xmlrpc_value* params);
    xmlrpc_value* trigger_measurement(xmlrpc_env* env, xmlrpc_value* params);
    xmlrpc_value* get_last_operation_result(xmlrpc_env* env, xmlrpc_value* params);
    xmlrpc_value* set_settings(xmlrpc_env* env, xmlrpc_value* params);
    xmlrpc_value* get_settings(xmlrpc_env* env, xmlrpc_value* params);
    xmlrpc_value* get_iv_curve(xmlrpc_env* env, xmlrpc_value* params);
    xmlrpc_value* get_status_buttons(xmlrpc_env* env, xmlrpc_value* params);
    xmlrpc_value* get_temp_probes(xmlrpc_env* env, xmlrpc_value* params);
    xmlrpc_value* get_coefficients(xmlrpc_env* env, xmlrpc_value* params);
    xmlrpc_value* set_coefficients(xmlrpc_env* env, xmlrpc_value* params);

    // Starts an operation that reports "in progress" at least once and until `duration` passed.
    void start_operation(std::chrono::microseconds duration);
    void measure();

    std::vector<std::unique_ptr<Method>> methods_;
    std::map<std::string, Fault> faults_;
    Settings settings_;
    Clock::time_point operation_end_{};
    bool operation_reported_ = true;
    bool measuring_ = false;
    bool have_curve_ = false;
    std::vector<double> voltages_;
    std::vector<double> currents_;  // milliamperes
    std::array<int, 2> buttons_{0, 0};
    int curve_points_ = 0;
    std::array<std::vector<double>, 3> real_arrays_;
    std::array<std::vector<int>, 6> integer_arrays_;
};

// What the HTTP layer does with a request once the method ran.
enum class Reply { Answer, Stall, Drop, HttpError };

class AnalyserServer : public QObject {
    Q_OBJECT
  public:
    explicit AnalyserServer(AnalyserModel& model, QObject* parent = nullptr);
    ~AnalyserServer() override;

    // Listens on 127.0.0.1:port (0 picks a free port); false with the reason in error().
    bool listen(quint16 port);
    quint16 port() const { return server_.serverPort(); }
    QString error() const { return server_.errorString(); }

  private:
    void accept();
    void read(QTcpSocket* socket);
    // Handles one complete request at the front of the buffer; false when more bytes are needed.
    bool handle_request(QTcpSocket* socket, QByteArray& buffer);
    void respond(QTcpSocket* socket, int code, const QByteArray& reason, const QByteArray& body,
                 bool close);

    AnalyserModel& model_;
    QTcpServer server_;
    xmlrpc_registry* registry_ = nullptr;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

}  // namespace asaemu
