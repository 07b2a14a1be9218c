/* Client library of the networked ASA analyser, over XML-RPC (see asa.h for the calls).
 *
 * Wire protocol, ours on both ends (tools/asa_emulator speaks it too): every device function
 * is one XML-RPC call over HTTP to http://<host>:<port>/RPC2, method "asa.<name>". The answer
 * is always a struct with an integer member "status", one of the ASA statuses; only when it
 * is ASA_OK do the data members follow (settings, curve, buttons, ...). Unsigned record
 * fields travel as XML-RPC i4, so a value above 2^31-1 is refused here as ASA_VALUE_ERROR.
 *
 * Failures below the analyser become statuses too, so the caller sees one kind of result:
 * no connection, a dropped connection or no answer within the call's time limit are
 * ASA_CONNECTION_ERROR; an answer that is not XML-RPC (an HTTP error reply included) or lacks a
 * member is SERVER_RESPONSE_ERROR; an XML-RPC fault from the analyser is INTERNAL_SERVER_ERROR.
 *
 * Each call makes its own short-lived client with its own transport time limit, so calls
 * from different threads share nothing but xmlrpc-c's global set-up, done once. */

#define _POSIX_C_SOURCE 200809L

#include "asa.h"

#include <errno.h>
#include <limits.h>
#include <locale.h>
#include <math.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xmlrpc-c/base.h>
#include <xmlrpc-c/client.h>

/* Quick questions (operation state, buttons, temperatures) and calls that move data. A
 * healthy analyser answers either in milliseconds; the limits only bound a dead one. */
#define STATUS_CALL_TIMEOUT_MS 2000u
#define DATA_CALL_TIMEOUT_MS 5000u

/* Compile-time constants that GetAPIVersion and GetLibraryVersion return; no call to the analyser
   is involved. The "1.0" given to xmlrpc_client_create is separate text and does not follow these. */
#define API_VERSION_MAJOR 1
#define API_VERSION_MINOR 0
#define API_VERSION_BUGFIX 0
#define LIBRARY_VERSION_MAJOR 1
#define LIBRARY_VERSION_MINOR 0
#define LIBRARY_VERSION_BUGFIX 0

/* ---- xmlrpc-c set-up, once per process ---------------------------------------------- */

static pthread_once_t global_once = PTHREAD_ONCE_INIT;
/* Written only inside global_setup. call() reads it after pthread_once has returned, which orders
   the read after the write, so it needs no lock. */
static int global_ready = 0;

/* xmlrpc-c wants its global set-up run before any client is made and not from two threads at once,
   hence pthread_once. The outcome is final for the process: after a failure it is not tried again
   and each call with a valid address returns INTERNAL_SERVER_ERROR. */
static void global_setup(void) {
    xmlrpc_env env;
    xmlrpc_env_init(&env);
    xmlrpc_client_setup_global_const(&env);
    global_ready = !env.fault_occurred;
    xmlrpc_env_clean(&env);
}

/* ---- the server address ------------------------------------------------------------- */

/* The host and port end up in a URL; anything beyond a plain host name or address and a
 * decimal port could change which server or path the call reaches. */
static int valid_host(const char* host) {
    /* n is the index and so also the number of characters accepted so far. */
    size_t n = 0;
    if (host == NULL || host[0] == '\0') {
        return 0;
    }
    for (; host[n] != '\0'; ++n) {
        const char c = host[n];
        /* A colon, slash, '@', '?' or '%' is refused, so the text cannot add a port, path or user
           part to the URL. This also rules out IPv6 literals, which need colons. */
        const int ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
        if (!ok || n >= 253) {
            return 0;
        }
    }
    return 1;
}

/* Checks the port as text because the text itself goes into the URL. Signs and blanks fail the
   digit test, unlike with strtol, and "0" and "65536" fail the range test at the end. */
static int valid_port(const char* port) {
    long value = 0;
    size_t n = 0;
    if (port == NULL || port[0] == '\0') {
        return 0;
    }
    for (; port[n] != '\0'; ++n) {
        /* At most five digits pass, so value cannot exceed 99999 and the sum below cannot overflow
           a long. */
        if (port[n] < '0' || port[n] > '9' || n >= 5) {
            return 0;
        }
        value = value * 10 + (port[n] - '0');
    }
    return value >= 1 && value <= 65535;
}

/* ---- one call ------------------------------------------------------------------------ */

/* The transport reports an HTTP answer other than 200 (and one that is not HTTP at all) as a
 * network error too; such an answer came, it just is not XML-RPC. */
static int answered_without_rpc(const xmlrpc_env* env) {
    /* The library gives no separate code for these cases, so they are told apart by its message
       text. The two phrases must match the wording of xmlrpc-c; a message that matches neither is
       counted as a lost connection by status_of_fault. */
    return env->fault_string != NULL &&
           (strstr(env->fault_string, "HTTP response code is") != NULL ||
            strstr(env->fault_string, "is not an XML-RPC server") != NULL);
}

/* Maps a failed xmlrpc_client_call2 to a status. Only faults of that call come here; faults while
   preparing the client or the address get their status directly in call(). */
static int8_t status_of_fault(const xmlrpc_env* env) {
    switch (env->fault_code) {
        case XMLRPC_NETWORK_ERROR:
            return answered_without_rpc(env) ? SERVER_RESPONSE_ERROR : ASA_CONNECTION_ERROR;
        case XMLRPC_TIMEOUT_ERROR:
            return ASA_CONNECTION_ERROR;
        /* These codes mean that bytes arrived but could not be taken as a valid answer, so the
           connection itself is not blamed. */
        case XMLRPC_PARSE_ERROR:
        case XMLRPC_TYPE_ERROR:
        case XMLRPC_INVALID_UTF8_ERROR:
        case XMLRPC_LIMIT_EXCEEDED_ERROR:
            return SERVER_RESPONSE_ERROR;
        /* Fault codes chosen by the analyser land here, together with the library's remaining
           codes. */
        default:
            return INTERNAL_SERVER_ERROR;
    }
}

/* Calls "asa.<method>" with params (taken over, may be NULL for none). Returns the status of
 * the answer; on ASA_OK *answer holds the answer struct, which the caller releases. */
static int8_t call(const Server* server, const char* method, xmlrpc_value* params,
                   unsigned timeout_ms, xmlrpc_value** answer) {
    xmlrpc_env env;
    xmlrpc_client* client = NULL;
    xmlrpc_server_info* info = NULL;
    xmlrpc_value* result = NULL;
    xmlrpc_value* status_value = NULL;
    char url[300];
    char full_method[64];
    /* The default for the checks after the transfer: an answer that is no struct, or has no usable
       status, jumps to done without setting anything. */
    int8_t status = SERVER_RESPONSE_ERROR;

    *answer = NULL;
    /* Runs before env is initialised, so it cannot leave through done. It still has to release
       params, because call() owns them from the moment it is entered, whatever it returns. */
    if (server == NULL || !valid_host(server->host) || !valid_port(server->port)) {
        if (params != NULL) {
            xmlrpc_DECREF(params);
        }
        return ASA_VALUE_ERROR;
    }
    pthread_once(&global_once, global_setup);
    xmlrpc_env_init(&env);
    /* The client call needs an array even when there are no parameters, so NULL becomes an empty
       one. That is why callers must catch a failed build themselves: a NULL from a fault would be
       sent as a call without parameters. */
    if (params == NULL) {
        params = xmlrpc_array_new(&env);
    }
    if (!global_ready || env.fault_occurred) {
        status = INTERNAL_SERVER_ERROR;
        goto done;
    }
    snprintf(url, sizeof url, "http://%s:%s/RPC2", server->host, server->port);
    snprintf(full_method, sizeof full_method, "asa.%s", method);

    {
        struct xmlrpc_curl_xportparms transport;
        struct xmlrpc_clientparms parms;
        /* Zeroed so that members not set below hold no garbage when the library reads them. */
        memset(&transport, 0, sizeof transport);
        memset(&parms, 0, sizeof parms);
        transport.timeout = timeout_ms;
        /* The analyser sits on the local network: a proxy from the environment must not
         * take the calls elsewhere. */
        transport.proxy = "";
        transport.user_agent = "asa";
        parms.transport = "curl";
        parms.transportparmsP = &transport;
        /* The size tells the library how far into the struct members are valid, here up to and
           including proxy. A setting declared after proxy would be ignored until this names that
           later member; the size passed to xmlrpc_client_create works the same way for parms. */
        parms.transportparm_size = XMLRPC_CXPSIZE(proxy);
        xmlrpc_client_create(&env, XMLRPC_CLIENT_NO_FLAGS, "asa", "1.0", &parms,
                             XMLRPC_CPSIZE(transportparm_size), &client);
    }
    if (env.fault_occurred) {
        status = INTERNAL_SERVER_ERROR;
        goto done;
    }
    /* The URL is built from the caller's host and port, so a refusal here is reported as a bad
       argument and not as a connection failure. */
    info = xmlrpc_server_info_new(&env, url);
    if (env.fault_occurred) {
        status = ASA_VALUE_ERROR;
        goto done;
    }
    xmlrpc_client_call2(&env, client, info, full_method, params, &result);
    if (env.fault_occurred) {
        status = status_of_fault(&env);
        goto done;
    }
    if (xmlrpc_value_type(result) != XMLRPC_TYPE_STRUCT) {
        goto done;
    }
    /* A missing member gives NULL without a fault, so both must be tested. A value found comes
       with a reference of its own, released at done. */
    xmlrpc_struct_find_value(&env, result, "status", &status_value);
    if (env.fault_occurred || status_value == NULL ||
        xmlrpc_value_type(status_value) != XMLRPC_TYPE_INT) {
        goto done;
    }
    {
        int code = 0;
        xmlrpc_read_int(&env, status_value, &code);
        /* The status must fit int8_t before it is narrowed. A status of 300, for instance, would
           otherwise turn into 44 and could pass for a different result; it ends as
           SERVER_RESPONSE_ERROR instead. */
        if (env.fault_occurred || code < -128 || code > 127) {
            goto done;
        }
        status = (int8_t)code;
    }
    if (status == ASA_OK) {
        *answer = result;
        /* Clearing result hands its reference to the caller; otherwise the clean-up below would
           release the struct that *answer now points to. With any other status the struct is
           released here and *answer stays NULL. */
        result = NULL;
    }

/* The single exit once env is initialised. Every pointer starts as NULL, so the clean-up is right
   from whichever step jumped here, and params are released on success as well. */
done:
    if (status_value != NULL) {
        xmlrpc_DECREF(status_value);
    }
    if (result != NULL) {
        xmlrpc_DECREF(result);
    }
    if (info != NULL) {
        xmlrpc_server_info_free(info);
    }
    if (client != NULL) {
        xmlrpc_client_destroy(client);
    }
    if (params != NULL) {
        xmlrpc_DECREF(params);
    }
    xmlrpc_env_clean(&env);
    return status;
}

/* ---- reading answer members: 1 when present and of the right kind --------------------- */

static int read_double(xmlrpc_value* value, double* out) {
    xmlrpc_env env;
    int ok = 0;
    xmlrpc_env_init(&env);
    if (xmlrpc_value_type(value) == XMLRPC_TYPE_DOUBLE) {
        xmlrpc_read_double(&env, value, out);
        ok = !env.fault_occurred;
    } else if (xmlrpc_value_type(value) == XMLRPC_TYPE_INT) {
        int i = 0;
        xmlrpc_read_int(&env, value, &i);
        *out = i;
        ok = !env.fault_occurred;
    }
    xmlrpc_env_clean(&env);
    return ok;
}

/* Accepts only an XML-RPC integer that is not negative. For -1 *out still receives 4294967295
   while the result is 0, so callers must not use *out after a 0; the public functions read into
   scratch records for this reason. */
static int read_uint32(xmlrpc_value* value, uint32_t* out) {
    xmlrpc_env env;
    int i = 0;
    int ok = 0;
    xmlrpc_env_init(&env);
    if (xmlrpc_value_type(value) == XMLRPC_TYPE_INT) {
        xmlrpc_read_int(&env, value, &i);
        ok = !env.fault_occurred && i >= 0;
        *out = (uint32_t)i;
    }
    xmlrpc_env_clean(&env);
    return ok;
}

/* Returns a new reference that the caller must release, or NULL when the key is absent or the
   lookup fails. The two cases are not told apart, since both make the answer incomplete. */
static xmlrpc_value* member(xmlrpc_value* s, const char* key) {
    xmlrpc_env env;
    xmlrpc_value* value = NULL;
    xmlrpc_env_init(&env);
    xmlrpc_struct_find_value(&env, s, key, &value);
    if (env.fault_occurred) {
        value = NULL;
    }
    xmlrpc_env_clean(&env);
    return value;
}

static int member_double(xmlrpc_value* s, const char* key, double* out) {
    xmlrpc_value* value = member(s, key);
    int ok = value != NULL && read_double(value, out);
    if (value != NULL) {
        xmlrpc_DECREF(value);
    }
    return ok;
}

static int member_uint32(xmlrpc_value* s, const char* key, uint32_t* out) {
    xmlrpc_value* value = member(s, key);
    int ok = value != NULL && read_uint32(value, out);
    if (value != NULL) {
        xmlrpc_DECREF(value);
    }
    return ok;
}

/* An array member of exactly `count` entries when exact, else of at most `count`; the
 * number read goes to *read_count. Doubles go to d, unsigned values to u (one is NULL). */
static int member_array(xmlrpc_value* s, const char* key, double* d, uint32_t* u, size_t count,
                        int exact, size_t* read_count) {
    xmlrpc_env env;
    xmlrpc_value* array = member(s, key);
    int ok = 0;
    int size = 0;
    int i = 0;
    xmlrpc_env_init(&env);
    if (array == NULL || xmlrpc_value_type(array) != XMLRPC_TYPE_ARRAY) {
        goto done;
    }
    size = xmlrpc_array_size(&env, array);
    /* The size is checked before any item is read, because d and u have room for count entries
       only. An answer that is too long is refused as a whole and not cut short. */
    if (env.fault_occurred || size < 0 || (size_t)size > count ||
        (exact && (size_t)size != count)) {
        goto done;
    }
    for (i = 0; i < size; ++i) {
        xmlrpc_value* item = NULL;
        int item_ok = 0;
        xmlrpc_array_read_item(&env, array, (unsigned)i, &item);
        if (env.fault_occurred || item == NULL) {
            goto done;
        }
        /* Items are written straight to the destination, so a bad item in the middle leaves the
           earlier ones behind. *read_count is set only when all items were read. */
        item_ok = d != NULL ? read_double(item, &d[i]) : read_uint32(item, &u[i]);
        xmlrpc_DECREF(item);
        if (!item_ok) {
            goto done;
        }
    }
    if (read_count != NULL) {
        *read_count = (size_t)size;
    }
    ok = 1;
done:
    if (array != NULL) {
        xmlrpc_DECREF(array);
    }
    xmlrpc_env_clean(&env);
    return ok;
}

/* ---- building parameters ---------------------------------------------------------------- */

static int fits_i4(uint32_t value) {
    /* INT_MAX stands for the i4 limit: 2147483647 passes and 2147483648 does not. Callers test
       this before casting to int, as a larger value would reach the analyser as a negative number. */
    return value <= (uint32_t)INT_MAX;
}

/* Reports failure through env, where the loop also stops at the first fault. The array may then be
   incomplete, so callers must look at env before using it. Appending takes the array's own
   reference, hence the release of each item. */
static xmlrpc_value* double_array(xmlrpc_env* env, const double* values, size_t count) {
    xmlrpc_value* array = xmlrpc_array_new(env);
    size_t i;
    for (i = 0; i < count && !env->fault_occurred; ++i) {
        xmlrpc_value* item = xmlrpc_double_new(env, values[i]);
        if (!env->fault_occurred) {
            xmlrpc_array_append_item(env, array, item);
            xmlrpc_DECREF(item);
        }
    }
    return array;
}

static xmlrpc_value* uint_array(xmlrpc_env* env, const uint32_t* values, size_t count) {
    xmlrpc_value* array = xmlrpc_array_new(env);
    size_t i;
    for (i = 0; i < count && !env->fault_occurred; ++i) {
        /* The cast relies on SetCoefficients having passed each value through fits_i4 first. */
        xmlrpc_value* item = xmlrpc_int_new(env, (int)values[i]);
        if (!env->fault_occurred) {
            xmlrpc_array_append_item(env, array, item);
            xmlrpc_DECREF(item);
        }
    }
    return array;
}

/* Wraps one value as the single parameter of a call; NULL after a fault. */
static xmlrpc_value* one_param(xmlrpc_env* env, xmlrpc_value* value) {
    xmlrpc_value* params = NULL;
    if (!env->fault_occurred) {
        params = xmlrpc_array_new(env);
        if (!env->fault_occurred) {
            xmlrpc_array_append_item(env, params, value);
        }
    }
    /* Takes over value in every case, even when env already holds a fault on entry. The array has
       its own reference by now, so the caller must not release value again. */
    if (value != NULL) {
        xmlrpc_DECREF(value);
    }
    if (env->fault_occurred && params != NULL) {
        xmlrpc_DECREF(params);
        params = NULL;
    }
    return params;
}

/* ---- the device functions ---------------------------------------------------------------- */

static int8_t simple_call(Server* server, const char* method, xmlrpc_value* params,
                          unsigned timeout_ms) {
    /* For functions whose answer carries nothing beyond the status. Ownership of params passes on
       to call(), which also checks the server address. */
    xmlrpc_value* answer = NULL;
    const int8_t status = call(server, method, params, timeout_ms, &answer);
    if (answer != NULL) {
        xmlrpc_DECREF(answer);
    }
    return status;
}

ASA_API int8_t Calibrate(Server* server, uint8_t calibration_type) {
    xmlrpc_env env;
    xmlrpc_value* params;
    xmlrpc_env_init(&env);
    params = xmlrpc_build_value(&env, "(i)", (int)calibration_type);
    xmlrpc_env_clean(&env);
    /* A NULL must stop here, since call() would read it as "no parameters" and send a calibrate
       request without its type. */
    if (params == NULL) {
        return INTERNAL_SERVER_ERROR;
    }
    return simple_call(server, "calibrate", params, DATA_CALL_TIMEOUT_MS);
}

ASA_API int8_t TriggerMeasurement(Server* server) {
    return simple_call(server, "trigger_measurement", NULL, STATUS_CALL_TIMEOUT_MS);
}

ASA_API int8_t GetLastOperationResult(Server* server) {
    return simple_call(server, "get_last_operation_result", NULL, STATUS_CALL_TIMEOUT_MS);
}

ASA_API int8_t SetSettings(Server* server, AsaSettings* settings) {
    xmlrpc_env env;
    xmlrpc_value* params = NULL;
    if (settings == NULL || !fits_i4(settings->number_points) ||
        !fits_i4(settings->number_charge_points) || !fits_i4(settings->measure_flags) ||
        !fits_i4(settings->debug_model_type) || !fits_i4(settings->trigger_mode)) {
        return ASA_VALUE_ERROR;
    }
    xmlrpc_env_init(&env);
    /* Each "s:d" or "s:i" in the format consumes one name and one value in order, so format and
       arguments must be changed together. The casts matter because "i" fetches an int from the
       variable arguments. The names have to match those GetSettings reads. */
    params = xmlrpc_build_value(
        &env, "({s:d,s:d,s:i,s:i,s:d,s:d,s:i,s:i,s:d,s:i})", "sampling_rate_hz",
        settings->sampling_rate_hz, "probe_signal_frequency_hz",
        settings->probe_signal_frequency_hz, "number_points", (int)settings->number_points,
        "number_charge_points", (int)settings->number_charge_points, "voltage_ampl_v",
        settings->voltage_ampl_v, "max_current_m_a", settings->max_current_m_a, "measure_flags",
        (int)settings->measure_flags, "debug_model_type", (int)settings->debug_model_type,
        "debug_model_nominal", settings->debug_model_nominal, "trigger_mode",
        (int)settings->trigger_mode);
    xmlrpc_env_clean(&env);
    if (params == NULL) {
        return INTERNAL_SERVER_ERROR;
    }
    return simple_call(server, "set_settings", params, DATA_CALL_TIMEOUT_MS);
}

ASA_API int8_t GetSettings(Server* server, AsaSettings* settings) {
    xmlrpc_value* answer = NULL;
    AsaSettings read;
    int8_t status;
    if (settings == NULL) {
        return ASA_VALUE_ERROR;
    }
    status = call(server, "get_settings", NULL, DATA_CALL_TIMEOUT_MS, &answer);
    if (status != ASA_OK) {
        return status;
    }
    memset(&read, 0, sizeof read);
    /* Reads into a local record and copies it only when all ten members are present and of the
       right kind, so on any error the caller's settings keep their former values. */
    if (member_double(answer, "sampling_rate_hz", &read.sampling_rate_hz) &&
        member_double(answer, "probe_signal_frequency_hz", &read.probe_signal_frequency_hz) &&
        member_uint32(answer, "number_points", &read.number_points) &&
        member_uint32(answer, "number_charge_points", &read.number_charge_points) &&
        member_double(answer, "voltage_ampl_v", &read.voltage_ampl_v) &&
        member_double(answer, "max_current_m_a", &read.max_current_m_a) &&
        member_uint32(answer, "measure_flags", &read.measure_flags) &&
        member_uint32(answer, "debug_model_type", &read.debug_model_type) &&
        member_double(answer, "debug_model_nominal", &read.debug_model_nominal) &&
        member_uint32(answer, "trigger_mode", &read.trigger_mode)) {
        *settings = read;
    } else {
        status = SERVER_RESPONSE_ERROR;
    }
    xmlrpc_DECREF(answer);
    return status;
}

ASA_API int8_t GetIVCurve(Server* server, IvCurve* curve, uint32_t number_points) {
    xmlrpc_env env;
    xmlrpc_value* answer = NULL;
    xmlrpc_value* params = NULL;
    static const size_t capacity = MAX_NUM_POINTS;
    double voltages[MAX_NUM_POINTS];
    double currents[MAX_NUM_POINTS];
    size_t n_voltages = 0;
    size_t n_currents = 0;
    size_t limit;
    int8_t status;
    if (curve == NULL) {
        return ASA_VALUE_ERROR;
    }
    /* The request is capped at what IvCurve can hold, and the same limit bounds the answer below.
       Asking for 0 points accepts only two empty arrays. */
    limit = number_points < capacity ? number_points : capacity;
    xmlrpc_env_init(&env);
    params = xmlrpc_build_value(&env, "(i)", (int)limit);
    xmlrpc_env_clean(&env);
    if (params == NULL) {
        return INTERNAL_SERVER_ERROR;
    }
    status = call(server, "get_iv_curve", params, DATA_CALL_TIMEOUT_MS, &answer);
    if (status != ASA_OK) {
        return status;
    }
    /* Fewer points than requested are fine, but both arrays must have the same length, because
       entry i of each forms one point of the curve. With 100 voltages and 99 currents the answer
       is refused and the caller's curve stays as it was. */
    if (member_array(answer, "voltages", voltages, NULL, limit, 0, &n_voltages) &&
        member_array(answer, "currents", currents, NULL, limit, 0, &n_currents) &&
        n_voltages == n_currents) {
        memcpy(curve->voltages, voltages, n_voltages * sizeof(double));
        memcpy(curve->currents, currents, n_currents * sizeof(double));
        /* Only the first length entries are valid; entries beyond that keep whatever the caller's
           arrays held before. */
        curve->length = n_voltages;
    } else {
        status = SERVER_RESPONSE_ERROR;
    }
    xmlrpc_DECREF(answer);
    return status;
}

ASA_API uint32_t GetNumberPointsForSinglePeriod(AsaSettings* settings) {
    double points;
    /* Written as !(x > 0) so that NaN is refused along with zero and negative values. A result of
       0 therefore means unusable settings, or a sampling rate below the signal frequency. */
    if (settings == NULL || !(settings->sampling_rate_hz > 0) ||
        !(settings->probe_signal_frequency_hz > 0)) {
        return 0;
    }
    /* Only whole samples count: 1000000 Hz over 3000 Hz is 333.33 and gives 333. */
    points = floor(settings->sampling_rate_hz / settings->probe_signal_frequency_hz);
    /* Converting a double that does not fit uint32_t is undefined in C, so large quotients are
       capped first. The negated test also catches the NaN that infinity divided by infinity gives. */
    if (!(points < 4294967295.0)) {
        return UINT32_MAX;
    }
    return (uint32_t)points;
}

ASA_API int8_t GetStatusButtons(Server* server, Buttons* buttons) {
    xmlrpc_value* answer = NULL;
    Buttons read;
    int8_t status;
    if (buttons == NULL) {
        return ASA_VALUE_ERROR;
    }
    status = call(server, "get_status_buttons", NULL, STATUS_CALL_TIMEOUT_MS, &answer);
    if (status != ASA_OK) {
        return status;
    }
    /* read starts uninitialised, which is fine because it is copied only after both members have
       been written. */
    if (member_uint32(answer, "gray_button", &read.gray_button) &&
        member_uint32(answer, "blue_button", &read.blue_button)) {
        *buttons = read;
    } else {
        status = SERVER_RESPONSE_ERROR;
    }
    xmlrpc_DECREF(answer);
    return status;
}

ASA_API int8_t GetTempProbes(Server* server, Temperature* temperature) {
    xmlrpc_value* answer = NULL;
    Temperature read;
    int8_t status;
    if (temperature == NULL) {
        return ASA_VALUE_ERROR;
    }
    status = call(server, "get_temp_probes", NULL, STATUS_CALL_TIMEOUT_MS, &answer);
    if (status != ASA_OK) {
        return status;
    }
    /* All four members are required; a partial answer leaves the caller's record untouched. */
    if (member_uint32(answer, "gray_temp", &read.gray_temp) &&
        member_uint32(answer, "blue_temp", &read.blue_temp) &&
        member_uint32(answer, "overheat_gray", &read.overheat_gray) &&
        member_uint32(answer, "overheat_blue", &read.overheat_blue)) {
        *temperature = read;
    } else {
        status = SERVER_RESPONSE_ERROR;
    }
    xmlrpc_DECREF(answer);
    return status;
}

/* The nine arrays of a coefficient table, by name, in record order. */
#define COEFFICIENT_ARRAYS(X)                                                                \
    X(probe_freq_array, double)                                                              \
    X(voltage_ampl_array, double)                                                            \
    X(max_current_array, double) X(limit_resistor_array, uint) X(sense_resistor_array, uint) \
        X(cur_calibration_array, uint) X(volt_calibration_array, uint)                       \
            X(cur_calibration_kz_array, uint) X(volt_calibration_kz_array, uint)

ASA_API int8_t GetCoefficients(Server* server, AsaCoefficients* coefficients) {
    xmlrpc_value* answer = NULL;
    AsaCoefficients* read;
    int8_t status;
    int ok = 1;
    if (coefficients == NULL) {
        return ASA_VALUE_ERROR;
    }
    status = call(server, "get_coefficients", NULL, DATA_CALL_TIMEOUT_MS, &answer);
    if (status != ASA_OK) {
        return status;
    }
    /* The table is collected in a scratch record on the heap, so that a failure halfway through
       the nine arrays does not leave the caller with a mix of old and new coefficients. */
    read = (AsaCoefficients*)calloc(1, sizeof *read);
    if (read == NULL) {
        xmlrpc_DECREF(answer);
        return INTERNAL_SERVER_ERROR;
    }
/* Once ok is 0 the remaining arrays are skipped. The field name doubles as the member name on the
   wire through #name, so renaming a field of AsaCoefficients also changes the protocol. Each array
   must have exactly NUM_COMBINATION entries. */
#define READ_double(name) \
    ok = ok && member_array(answer, #name, read->name, NULL, NUM_COMBINATION, 1, NULL);
#define READ_uint(name) \
    ok = ok && member_array(answer, #name, NULL, read->name, NUM_COMBINATION, 1, NULL);
/* Picks the reader by pasting the kind, so an entry marked uint becomes READ_uint. A new kind in
   COEFFICIENT_ARRAYS needs a matching READ_ and ADD_ macro. */
#define READ(name, kind) READ_##kind(name)
    COEFFICIENT_ARRAYS(READ)
#undef READ
#undef READ_uint
#undef READ_double
    if (ok) {
        *coefficients = *read;
    } else {
        status = SERVER_RESPONSE_ERROR;
    }
    free(read);
    xmlrpc_DECREF(answer);
    return status;
}

ASA_API int8_t SetCoefficients(Server* server, AsaCoefficients* coefficients) {
    xmlrpc_env env;
    xmlrpc_value* table = NULL;
    size_t i;
    if (coefficients == NULL) {
        return ASA_VALUE_ERROR;
    }
    /* Done before anything is allocated, so the early return has nothing to release, and a table
       with one value out of range is never sent in part. */
    for (i = 0; i < NUM_COMBINATION; ++i) {
        if (!fits_i4(coefficients->limit_resistor_array[i]) ||
            !fits_i4(coefficients->sense_resistor_array[i]) ||
            !fits_i4(coefficients->cur_calibration_array[i]) ||
            !fits_i4(coefficients->volt_calibration_array[i]) ||
            !fits_i4(coefficients->cur_calibration_kz_array[i]) ||
            !fits_i4(coefficients->volt_calibration_kz_array[i])) {
            return ASA_VALUE_ERROR;
        }
    }
    xmlrpc_env_init(&env);
    table = xmlrpc_struct_new(&env);
/* Each step runs only while env is free of faults, so the first failure turns the remaining arrays
   into no-ops and is noticed once, after one_param. */
#define ADD_double(name)                                                               \
    if (!env.fault_occurred) {                                                         \
        xmlrpc_value* array = double_array(&env, coefficients->name, NUM_COMBINATION); \
        if (!env.fault_occurred)                                                       \
            xmlrpc_struct_set_value(&env, table, #name, array);                        \
        xmlrpc_DECREF(array);                                                          \
    }
#define ADD_uint(name)                                                               \
    if (!env.fault_occurred) {                                                       \
        xmlrpc_value* array = uint_array(&env, coefficients->name, NUM_COMBINATION); \
        if (!env.fault_occurred)                                                     \
            xmlrpc_struct_set_value(&env, table, #name, array);                      \
        xmlrpc_DECREF(array);                                                        \
    }
#define ADD(name, kind) ADD_##kind(name)
    COEFFICIENT_ARRAYS(ADD)
#undef ADD
#undef ADD_uint
#undef ADD_double
    {
        /* Takes over table, also when building it failed, so table needs no release here. */
        xmlrpc_value* params = one_param(&env, table);
        /* Saved before xmlrpc_env_clean, after which env must not be consulted. */
        const int failed = env.fault_occurred;
        xmlrpc_env_clean(&env);
        if (failed || params == NULL) {
            if (params != NULL) {
                xmlrpc_DECREF(params);
            }
            return INTERNAL_SERVER_ERROR;
        }
        return simple_call(server, "set_coefficients", params, DATA_CALL_TIMEOUT_MS);
    }
}

/* ---- coefficient table files ------------------------------------------------------------
 *
 * Text, so that a table can be read and compared by eye: the line "asa-coefficients 1", then
 * one line per combination with its nine values in record order, separated by blanks.
 * Numbers are written and read in the C locale whatever the program's locale is. The file
 * comes from wherever the user keeps it, so reading is strict and bounded. */

#define TABLE_HEADER "asa-coefficients 1"
/* 256 * 1024 is 262144 bytes. LoadCoefficientTable allocates and reads one byte more than this to
   recognise a larger file. */
#define TABLE_MAX_BYTES (256 * 1024)

static int parse_double(const char** p, double* out) {
    char* end = NULL;
    /* strtod does not clear errno on success, so an old error would otherwise be taken for a
       failure of this number. */
    errno = 0;
    *out = strtod(*p, &end);
    /* Three separate refusals: no number at the position, a number out of range such as 1e999, and
       the words "inf" and "nan", which strtod itself accepts. */
    if (end == *p || errno != 0 || !isfinite(*out)) {
        return 0;
    }
    *p = end;
    return 1;
}

static int parse_uint32(const char** p, uint32_t* out) {
    char* end = NULL;
    unsigned long long value;
    /* Skips blanks and tabs only, not line ends. A row that lacks an integer thus fails at its
       line end and does not borrow the first number of the next row. */
    while (**p == ' ' || **p == '\t') {
        ++*p;
    }
    /* strtoull would accept a sign and turn "-1" into a huge value, so the first character must be
       a digit. */
    if (**p < '0' || **p > '9') {
        return 0;
    }
    errno = 0;
    value = strtoull(*p, &end, 10);
    /* unsigned long long is wider than the field, so 4294967296 is still read exactly and can be
       refused here; 4294967295 passes. */
    if (end == *p || errno != 0 || value > UINT32_MAX) {
        return 0;
    }
    *out = (uint32_t)value;
    *p = end;
    return 1;
}

static int parse_table(const char* text, AsaCoefficients* table) {
    const char* p = text;
    size_t i;
    /* sizeof counts the terminating zero, which here stands in for the newline: the header has 18
       characters, so 19 are compared and skipped, and p lands on the first row. */
    if (strncmp(p, TABLE_HEADER "\n", sizeof TABLE_HEADER) != 0) {
        return 0;
    }
    p += sizeof TABLE_HEADER;
    for (i = 0; i < NUM_COMBINATION; ++i) {
        if (!parse_double(&p, &table->probe_freq_array[i]) ||
            !parse_double(&p, &table->voltage_ampl_array[i]) ||
            !parse_double(&p, &table->max_current_array[i]) ||
            !parse_uint32(&p, &table->limit_resistor_array[i]) ||
            !parse_uint32(&p, &table->sense_resistor_array[i]) ||
            !parse_uint32(&p, &table->cur_calibration_array[i]) ||
            !parse_uint32(&p, &table->volt_calibration_array[i]) ||
            !parse_uint32(&p, &table->cur_calibration_kz_array[i]) ||
            !parse_uint32(&p, &table->volt_calibration_kz_array[i])) {
            return 0;
        }
        while (*p == ' ' || *p == '\t' || *p == '\r') {
            ++p;
        }
        /* Nine values must be followed by a line end, the last row included. A tenth value, or the
           rest of a fraction such as ".5" after an integer, is refused here. */
        if (*p != '\n') {
            return 0;
        }
        ++p;
    }
    /* Nothing may follow the last row, not even an empty line, so a table with more rows than
       NUM_COMBINATION is refused and not truncated. */
    return *p == '\0';
}

/* Has no return value: on any failure *coefficients is simply left unchanged. A caller that must
   know whether the load worked has to compare the record with what it held before. */
ASA_API void LoadCoefficientTable(const char* file_name, AsaCoefficients* coefficients) {
    FILE* file;
    char* text;
    size_t size;
    AsaCoefficients* read;
    locale_t c_locale;
    locale_t previous;
    int ok;
    if (file_name == NULL || coefficients == NULL) {
        return;
    }
    file = fopen(file_name, "rb");
    if (file == NULL) {
        return;
    }
    text = (char*)malloc(TABLE_MAX_BYTES + 1);
    read = (AsaCoefficients*)calloc(1, sizeof *read);
    if (text == NULL || read == NULL) {
        free(text);
        free(read);
        fclose(file);
        return;
    }
    size = fread(text, 1, TABLE_MAX_BYTES + 1, file);
    /* A zero byte inside the file would end the text early for parse_table and hide whatever
       follows it, so such a file is refused. A size of 262145 shows that the file exceeds the
       limit. */
    ok = !ferror(file) && size <= TABLE_MAX_BYTES && memchr(text, '\0', size) == NULL;
    fclose(file);
    text[size <= TABLE_MAX_BYTES ? size : TABLE_MAX_BYTES] = '\0';
    if (ok) {
        c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
        if (c_locale == (locale_t)0) {
            ok = 0;
        } else {
            /* uselocale switches the calling thread only, so other threads keep their number
               format. Under a locale with a decimal comma, strtod would stop at the point in "0.5"
               and read 0. */
            previous = uselocale(c_locale);
            ok = parse_table(text, read);
            /* The former locale must be back in place before c_locale is freed, as a locale in use
               may not be freed. */
            uselocale(previous);
            freelocale(c_locale);
        }
    }
    if (ok) {
        *coefficients = *read;
    }
    free(text);
    free(read);
}

static int write_table(FILE* file, const AsaCoefficients* t) {
    size_t i;
    if (fprintf(file, "%s\n", TABLE_HEADER) < 0) {
        return 0;
    }
    for (i = 0; i < NUM_COMBINATION; ++i) {
        /* 17 significant digits are enough for any double to come back unchanged: 0.1 is written
           as 0.10000000000000001 and reads as the same value. The column order must match
           parse_table. */
        if (fprintf(file, "%.17g %.17g %.17g %lu %lu %lu %lu %lu %lu\n", t->probe_freq_array[i],
                    t->voltage_ampl_array[i], t->max_current_array[i],
                    (unsigned long)t->limit_resistor_array[i],
                    (unsigned long)t->sense_resistor_array[i],
                    (unsigned long)t->cur_calibration_array[i],
                    (unsigned long)t->volt_calibration_array[i],
                    (unsigned long)t->cur_calibration_kz_array[i],
                    (unsigned long)t->volt_calibration_kz_array[i]) < 0) {
            return 0;
        }
    }
    return 1;
}

/* Writes a temporary file and renames it over the target only when every step succeeded, so a
   failed save leaves an existing table as it was. Like loading, it reports nothing to the caller. */
ASA_API void SaveCoefficientTable(const char* file_name, AsaCoefficients* coefficients) {
    char* temporary;
    size_t length;
    int fd;
    FILE* file;
    int ok;
    locale_t c_locale;
    locale_t previous;
    size_t i;
    if (file_name == NULL || coefficients == NULL) {
        return;
    }
    /* A table with a value that cannot be read back is not written at all. */
    for (i = 0; i < NUM_COMBINATION; ++i) {
        if (!isfinite(coefficients->probe_freq_array[i]) ||
            !isfinite(coefficients->voltage_ampl_array[i]) ||
            !isfinite(coefficients->max_current_array[i])) {
            return;
        }
    }
    length = strlen(file_name);
    /* sizeof includes the terminating zero: for "table.txt" this is 9 + 8 = 17 bytes. */
    temporary = (char*)malloc(length + sizeof ".XXXXXX");
    if (temporary == NULL) {
        return;
    }
    memcpy(temporary, file_name, length);
    memcpy(temporary + length, ".XXXXXX", sizeof ".XXXXXX");
    /* The name extends the target's own path, so the file is made in the same directory. rename
       needs both names on one file system to replace the target in a single step. */
    fd = mkstemp(temporary);
    if (fd < 0) {
        free(temporary);
        return;
    }
    file = fdopen(fd, "wb");
    /* Until fdopen succeeds the descriptor must be closed by hand; afterwards it belongs to file,
       and fclose closes it. */
    if (file == NULL) {
        close(fd);
        unlink(temporary);
        free(temporary);
        return;
    }
    c_locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    ok = c_locale != (locale_t)0;
    if (ok) {
        previous = uselocale(c_locale);
        ok = write_table(file, coefficients);
        uselocale(previous);
        freelocale(c_locale);
    }
    /* fprintf may only have filled a buffer, so write errors can surface as late as here. fflush
       has to come first, as fsync covers only what has already reached the system; both precede
       the rename so that the new name does not point to unwritten data. */
    ok = ok && fflush(file) == 0 && fsync(fileno(file)) == 0;
    /* fclose stands on the left so that it runs even when ok is already 0; the other way round, a
       failed write would leave the file open. */
    ok = fclose(file) == 0 && ok;
    if (ok) {
        /* mkstemp makes the file private; a table is an ordinary document. */
        mode_t mask = umask(0);
        /* The mask can be read only by setting it, so it is put back at once. With a mask of 022
           the file gets 0666 & ~022 = 0644. */
        umask(mask);
        ok = chmod(temporary, 0666 & ~mask) == 0 && rename(temporary, file_name) == 0;
    }
    /* Also reached when chmod or rename failed. After a successful rename the temporary name no
       longer exists, so there is nothing to remove. */
    if (!ok) {
        unlink(temporary);
    }
    free(temporary);
}

/* The initialiser fills Version by position, so the three constants must stay in the order of its
   members; the same holds for GetLibraryVersion. */
ASA_API Version GetAPIVersion(void) {
    Version v = {API_VERSION_MAJOR, API_VERSION_MINOR, API_VERSION_BUGFIX};
    return v;
}

ASA_API Version GetLibraryVersion(void) {
    Version v = {LIBRARY_VERSION_MAJOR, LIBRARY_VERSION_MINOR, LIBRARY_VERSION_BUGFIX};
    return v;
}
