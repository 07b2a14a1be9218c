// Converts one board document of the sibling product R8 (normal form) into our board
// document format, written with sorted keys.
#include <CLI/CLI.hpp>

#include <QFile>
#include <QString>
#include <iostream>
#include <string>

#include "txbase/errors.h"
#include "txcore/filemanager/json_reader.h"
#include "txcore/filemanager/json_text_writer.h"
#include "txcore/filemanager/schema_validation.h"
#include "txcore/program_info.h"
#include "txcore/utils/r8_conversion.h"

namespace {

// The version this tool has always written; loading such a file only logs a warning.
constexpr char OUTPUT_VERSION[] = "1.1.0";

// Replaces the content of path with text or throws txcore::OSError. An existing file is emptied as
// it opens, so nothing of a longer earlier output remains behind the new text.
void write_file(const QString& path, const std::string& text) {
    QFile file(path);
    // The steps are chained with ||, so the first failure skips the rest and errorString() below
    // still describes it. The flush belongs to the test because write() may merely fill QFile's
    // buffer, and a full disk can show up only when the buffer goes out.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size()) ||
        !file.flush()) {
        throw txcore::OSError("Cannot write '" + path.toStdString() +
                              "': " + file.errorString().toStdString());
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("Convert Tarnix R8 format to Lumetra format");
    std::string source = "elements.json";
    std::string destination = "converted.json";
    std::string schema;
    bool reference = false;
    app.add_option("--source", source, "Tarnix R8 elements.json file")->capture_default_str();
    app.add_option("--destination", destination, "Lumetra output json file")->capture_default_str();
    // expected(0, 1) makes the path optional: a bare --validate counts as given while schema stays
    // empty. That is why the code below asks count() whether to validate and schema.empty() which
    // schema to take.
    CLI::Option* validate =
        app.add_option("--validate", schema,
                       "Validate output file over this schema, optional parameter")
            ->expected(0, 1);
    app.add_flag("--reference", reference,
                 "Set source file IVC curves as REFERENCE curves in output file");
    txcore::add_program_info(app, "tarnix-convert-r8");
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // app.exit() prints the parse error; its own return value is dropped so that bad usage
        // gives 2, apart from the 1 of a failed conversion.
        app.exit(e);
        return 2;
    }

    try {
        const txcore::Json document = txcore::read_json_file(QFile::decodeName(source.c_str()));
        const txcore::Json converted = txcore::convert_r8(document, OUTPUT_VERSION, reference);
        write_file(QFile::decodeName(destination.c_str()),
                   txcore::to_json_text(converted, /*sort_keys=*/true));
        // Checks the document in memory, after the write: the output file is already in place
        // whatever the validation finds.
        if (validate->count() > 0) {
            // Without a path: the board schema installed with the program.
            const QString schema_path =
                schema.empty() ? txcore::path_to_ufiv_schema() : QFile::decodeName(schema.c_str());
            txcore::validate_json(converted, schema_path);
        }
    } catch (const txcore::Error& e) {
        std::cerr << "tarnix-convert-r8: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
