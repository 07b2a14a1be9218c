/*
 * Opens a board and checks it against a configuration file: the version of the device library must
 * be a section there, and the board's name and firmware must fit the entries. run_safe_open_checks
 * passes the work to OpenManager, which gathers what it learns in the caller's result as it goes.
 * A failed check either raises its error or, with force_open, leaves the board open with a false
 * status. The file is parsed by inih, with ConfigParser both feeding it lines and receiving its
 * keys. StrictVersion does the comparing of firmware versions with the masks from the file.
 */
#include "txcore/ivmeasurer/safe_open.h"

#include <ini.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cctype>
#include <cstring>
#include <regex>
#include <set>

#include "txbase/data_root.h"
#include "txcore/devicebinding/qorb_binding.h"

namespace txcore {

// ------------------------------------------------------------------ strict versions

std::optional<StrictVersion> StrictVersion::parse(const std::string& text) {
    static const std::regex pattern(R"(^([0-9]+)\.([0-9]+)(?:\.([0-9]+))?(?:([ab])([0-9]+))?$)");
    std::smatch m;
    if (!std::regex_match(text, m, pattern)) {
        return std::nullopt;
    }
    StrictVersion version;
    try {
        for (int i = 0; i < 3; ++i) {
            if (m[i + 1].matched) {
                version.numbers[static_cast<std::size_t>(i)] = std::stoull(m[i + 1].str());
            }
        }
        // Groups 4 and 5 sit in the same optional group, so the suffix number is present whenever
        // its letter is.
        if (m[4].matched) {
            version.prerelease = std::make_pair(m[4].str()[0], std::stoull(m[5].str()));
        }
    } catch (const std::out_of_range&) {
        return std::nullopt;  // more digits than any firmware has
    }
    return version;
}

// The numbers decide first, then the suffix by letter and number, which gives 1.0a2 < 1.0b1 <
// 1.0b3 < 1.0.
bool StrictVersion::operator<(const StrictVersion& other) const {
    if (numbers != other.numbers) {
        return numbers < other.numbers;
    }
    // A pre-release comes before its release.
    if (prerelease.has_value() != other.prerelease.has_value()) {
        return prerelease.has_value();
    }
    return prerelease.has_value() && *prerelease < *other.prerelease;
}

bool StrictVersion::operator==(const StrictVersion& other) const {
    return numbers == other.numbers && prerelease == other.prerelease;
}

// A mask is one version or a range with both ends included: "1.0.0-1.2.0" accepts 1.0.0, 1.1.7 and
// 1.2.0 but not 1.2.1. Text that does not parse, on either side, gives false and no error.
bool check_version(const std::string& version_text, const std::string& mask) {
    const std::optional<StrictVersion> version = StrictVersion::parse(version_text);
    if (!version) {
        return false;
    }
    const auto dash = mask.find('-');
    if (dash == std::string::npos) {
        const auto single = StrictVersion::parse(mask);
        return single && *single == *version;
    }
    // A second dash makes the mask ambiguous, so it matches nothing.
    if (mask.find('-', dash + 1) != std::string::npos) {
        return false;
    }
    const auto low = StrictVersion::parse(mask.substr(0, dash));
    const auto high = StrictVersion::parse(mask.substr(dash + 1));
    return low && high && *low <= *version && *version <= *high;
}

// ------------------------------------------------------------------ configuration file

namespace {

// Keys are lowered by this function both when stored and when looked up; the two must stay alike
// or lookups would miss.
QString lower_q(const std::string& text) {
    return QString::fromStdString(text).toLower();
}

bool is_blank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// inih parses the lines; this state watches each line as it is handed over, so that the
// dialect's own rules can be kept: section headers are seen even without keys (inih only
// reports keys), a section or key given twice and a key before any section are errors, and
// every error carries its line number.
struct ConfigParser {
    ConfigParser(const std::string& text_, const std::string& name_) : text(text_), name(name_) {}

    // Both texts are held by reference and must outlive the parser.
    const std::string& text;
    const std::string& name;
    std::size_t position = 0;
    // Must stay equal to inih's own line count, because parse_device_config compares the two to
    // find the earlier error.
    int line_number = 0;
    std::string line;           // the raw line being parsed
    bool previous_key = false;  // inih continues the previous key on indented lines
    std::string last_key;
    std::set<std::string> titles;
    DeviceConfig config;
    std::optional<std::string> error;
    int error_line = 0;

    // Keeps the first error only; a later call changes nothing until the error is reset.
    void fail(const std::string& what) {
        if (!error) {
            error = name + ", line " + std::to_string(line_number) + ": " + what;
            error_line = line_number;
        }
    }

    // inih's reader: one line per call, at most size - 1 bytes.
    static char* read_line(char* buffer, int size, void* stream) {
        auto& self = *static_cast<ConfigParser*>(stream);
        // Reporting the end of input after an error stops inih from reading further lines.
        if (self.position >= self.text.size() || self.error) {
            return nullptr;
        }
        const std::size_t end = self.text.find('\n', self.position);
        // The newline stays part of the line, and a last line without one is taken to the end of
        // the text.
        const std::size_t next = end == std::string::npos ? self.text.size() : end + 1;
        self.line = self.text.substr(self.position, next - self.position);
        self.position = next;
        ++self.line_number;
        // One byte is needed for the terminating zero. With a size of 200, a line may have 198
        // characters plus its newline. Handing over a longer line in pieces would put the line
        // counts out of step.
        if (self.line.size() >= static_cast<std::size_t>(size)) {
            self.fail("line longer than " + std::to_string(size - 2) + " characters");
            return nullptr;
        }
        std::memcpy(buffer, self.line.data(), self.line.size());
        buffer[self.line.size()] = '\0';
        // This has to happen before the line is returned: inih calls on_key after reading, and the
        // key is added to the last section in the list.
        self.watch_section_header();
        return buffer;
    }

    void watch_section_header() {
        std::string_view rest(line);
        // A byte order mark would otherwise hide a header on the first line.
        if (line_number == 1 && rest.substr(0, 3) == "\xEF\xBB\xBF") {
            rest.remove_prefix(3);
        }
        const bool indented = !rest.empty() && is_blank(rest.front());
        while (!rest.empty() && is_blank(rest.front())) {
            rest.remove_prefix(1);
        }
        // inih takes an indented line after a key as that key's continuation, not as a header.
        if (rest.empty() || rest.front() != '[' || (indented && previous_key)) {
            return;
        }
        const auto close = rest.find(']');
        if (close == std::string_view::npos) {
            fail("section title without ']'");
            return;
        }
        const std::string title(rest.substr(1, close - 1));
        if (!titles.insert(title).second) {
            fail("section '" + title + "' already exists");
            return;
        }
        config.sections.push_back(DeviceConfig::Section{title, {}});
        // A key after a header starts anew, even when it is indented.
        previous_key = false;
        last_key.clear();
    }

    // Stores one key with its value; returning 0 marks the line as failed for inih.
    static int on_key(void* user, const char*, const char* key, const char* value) {
        auto& self = *static_cast<ConfigParser*>(user);
        if (self.config.sections.empty()) {
            self.fail("key '" + std::string(key) + "' before the first section");
            return 0;
        }
        auto& entries = self.config.sections.back().entries;
        const std::string normalised = lower_q(key).toStdString();
        // inih reports a continuation line as the previous key once more, so it would look like a
        // duplicate. The indent together with the unchanged key tells them apart: "Name = a"
        // followed by an indented "b" is stored as "a", a newline and "b".
        const bool continuation = !self.line.empty() && is_blank(self.line.front()) &&
                                  self.previous_key && normalised == self.last_key;
        if (continuation) {
            entries.back().second += "\n" + std::string(value);
            return 1;
        }
        // The keys are compared in lower case, so "Name" and "NAME" in one section clash.
        for (const auto& entry : entries) {
            if (entry.first == normalised) {
                self.fail("key '" + normalised + "' already exists in section '" +
                          self.config.sections.back().title + "'");
                return 0;
            }
        }
        entries.emplace_back(normalised, value);
        self.previous_key = true;
        self.last_key = normalised;
        return 1;
    }
};

}  // namespace

// Ignores the case of the key, unlike the lookup of section titles, which must match exactly.
std::optional<std::string> DeviceConfig::Section::value(const std::string& key) const {
    const std::string wanted = lower_q(key).toStdString();
    for (const auto& entry : entries) {
        if (entry.first == wanted) {
            return entry.second;
        }
    }
    return std::nullopt;
}

// The pointer refers into this configuration and is valid only while that lives and its sections
// are unchanged.
const DeviceConfig::Section* DeviceConfig::section(const std::string& title) const {
    for (const auto& s : sections) {
        if (s.title == title) {
            return &s;
        }
    }
    return nullptr;
}

DeviceConfig parse_device_config(const std::string& text, const std::string& name) {
    ConfigParser parser(text, name);
    const int result =
        ini_parse_stream(&ConfigParser::read_line, &parser, &ConfigParser::on_key, &parser);
    // The first error counts, whether inih or the dialect found it.
    if (result > 0 && (!parser.error || result < parser.error_line)) {
        // Without the reset, fail would keep the later error.
        parser.error.reset();
        parser.line_number = result;
        parser.fail("cannot parse this line");
    }
    if (parser.error) {
        throw ConfigParseError(*parser.error);
    }
    // What is left here are negative results, which inih uses for failures that belong to no line.
    if (result != 0) {
        throw ConfigParseError(name + ": cannot be parsed");
    }
    return std::move(parser.config);
}

DeviceConfig read_device_config(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        throw OSError("Can not read " + path + ": " + file.errorString().toStdString());
    }
    const QByteArray bytes = file.readAll();
    // inih works on C strings, so a zero byte would silently cut its line short.
    if (bytes.contains('\0')) {
        throw ConfigParseError(path + ": not a text file");
    }
    // Checked the same way as the board's texts: a configuration is UTF-8.
    try {
        // Only the check matters; the decoded text is dropped and the bytes are parsed as they
        // are.
        decode_utf8(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    } catch (const ValueError& e) {
        throw ConfigParseError(path + ": " + e.what());
    }
    return parse_device_config(bytes.toStdString(), path);
}

// A relative path is looked for in the user's configuration directory first, so a file there takes
// precedence over the one under the data root. The second path is returned without a check that it
// exists; OpenManager::run does that.
std::string resolve_device_config_path(const std::string& path) {
    const QString given = QString::fromStdString(path);
    if (QFileInfo(given).isAbsolute()) {
        return path;
    }
    const QString from_user = QDir::cleanPath(QDir(user_config_dir()).filePath(given));
    if (QFileInfo(from_user).isFile()) {
        return from_user.toStdString();
    }
    return QDir::cleanPath(QDir(data_path(QStringLiteral("txcore/ivmeasurer"))).filePath(given))
        .toStdString();
}

// ------------------------------------------------------------------ the checks

namespace {

std::wstring wide(const std::string& text) {
    return QString::fromStdString(text).toStdWString();
}

// The error as its class name with its values: BadConfig('Section Global parameter Name not
// found'), OpenDeviceError().
std::string describe(const SafeOpenError& error) {
    std::string values;
    // A mismatch error's message is used without added quotes, and an OpenDeviceError shows no
    // values even if it has a message.
    if (dynamic_cast<const BoardMismatchError*>(&error) != nullptr) {
        values = error.message();
    } else if (dynamic_cast<const OpenDeviceError*>(&error) == nullptr) {
        values = "'" + error.message() + "'";
    }
    return error_class_name(error) + "(" + values + ")";
}

// Holds references only, so the device, log and result must outlive it.
class OpenManager {
  public:
    OpenManager(SafeOpenDevice& device, const SafeOpenLog& log, bool force_open,
                SafeOpenResult<SafeOpenDevice>& result)
        : device_(device), log_(log), force_open_(force_open), result_(result) {}

    // Logs the failed check; then either leaves the board open (force_open, not critical)
    // or closes it and raises the error. Closing must not replace the error being reported:
    // a BadFirmwareVersion carries what the firmware panel shows.
    template <class E>
    void report(const E& error, bool critical = false) {
        result_.status = false;
        log_(2,
             wide("Try to open device on port " + device_.uri() + ": " + describe(error)).c_str(),
             nullptr);
        if (force_open_ && !critical) {
            log_(1,
                 L"Error occurred, but device will be opened because force_open flag is set to "
                 L"True",
                 nullptr);
            return;
        }
        try {
            device_.close_device();
        } catch (const std::exception& close_error) {
            log_handle_close_failure(device_.uri(), close_error);
        }
        throw error;
    }

    void run(const std::string& config_path) {
        result_.status = true;
        try {
            device_.open_device();
        } catch (const RuntimeError& e) {
            // Critical, because force_open cannot keep a board open that did not open.
            report(OpenDeviceError(e.what()), true);
            return;
        }

        const std::string path = resolve_device_config_path(config_path);
        if (!QFileInfo(QString::fromStdString(path)).isFile()) {
            report(ConfigNotFound(path));
            return;
        }
        const DeviceConfig config = read_device_config(path);

        // Stored in the result before the check, so it is there for the caller even when the
        // lookup fails.
        result_.library_version = device_.lib_version();
        // The section title has to equal the library version character for character; its entries
        // hold the firmware masks.
        const DeviceConfig::Section* versions = config.section(*result_.library_version);
        if (versions == nullptr) {
            report(
                BadConfig("Library version " + *result_.library_version + " not found in config"));
            return;
        }

        SafeOpenDevice::Identity identity;
        // Both kinds of error count as one failed check. With force_open the board then stays
        // open, but this run sets neither its name nor its firmware version.
        try {
            identity = device_.get_identity_information();
        } catch (const ValueError& e) {
            report(GINFError(ginf_message(e)));
            return;
        } catch (const RuntimeError& e) {
            report(GINFError(ginf_message(e)));
            return;
        }
        // One character per byte; the trailing padding is not part of the name.
        std::string raw(identity.controller_name.begin(), identity.controller_name.end());
        // Only zeros at the end are removed; one inside the name would stay and make the
        // comparison fail.
        while (!raw.empty() && raw.back() == '\0') {
            raw.pop_back();
        }
        // Latin-1 gives every byte a character, so no byte value can make this conversion fail.
        result_.controller_name =
            QString::fromLatin1(raw.data(), static_cast<int>(raw.size())).toStdString();
        // Always three numbers, such as "1.2.3", so it parses as a StrictVersion without a suffix.
        result_.firmware_version = std::to_string(identity.firmware_major) + "." +
                                   std::to_string(identity.firmware_minor) + "." +
                                   std::to_string(identity.firmware_bugfix);

        const DeviceConfig::Section* global = config.section("Global");
        const std::optional<std::string> name = global ? global->value("Name") : std::nullopt;
        if (!name) {
            report(BadConfig("Section Global parameter Name not found"));
            return;
        }
        // The names may differ in case but in nothing else.
        if (lower_q(*result_.controller_name) != lower_q(*name)) {
            report(mismatch<BadControllerName>());
            return;
        }

        bool matched = false;
        // The keys of the entries play no part; one fitting mask is enough. The loop runs on after
        // a match so that the result and a possible error list every mask. A section without
        // entries matches nothing.
        for (const auto& entry : versions->entries) {
            result_.firmware_masks.push_back(entry.second);
            matched = check_version(*result_.firmware_version, entry.second) || matched;
        }
        if (!matched) {
            report(mismatch<BadFirmwareVersion>());
        }
    }

  private:
    static std::string ginf_message(const std::exception& e) {
        return std::string(e.what()) +
               " occurred while reading identity information (GINF not implemented?)";
    }

    // Reads three optional values of the result, so it may be called only once the library
    // version, name and firmware version are set.
    template <class E>
    E mismatch() const {
        return E(*result_.controller_name, *result_.library_version, *result_.firmware_version,
                 result_.firmware_masks);
    }

    SafeOpenDevice& device_;
    const SafeOpenLog& log_;
    bool force_open_;
    SafeOpenResult<SafeOpenDevice>& result_;
};

}  // namespace

// Returning with a true status means that every check passed; a false one means that force_open
// kept the board open after a failed check. When an error is raised instead, the result still
// holds what was gathered up to then.
void run_safe_open_checks(SafeOpenDevice& device, const std::string& config_path,
                          const SafeOpenLog& log, bool force_open,
                          SafeOpenResult<SafeOpenDevice>& result) {
    OpenManager(device, log, force_open, result).run(config_path);
}

}  // namespace txcore
