#pragma once
// Finding and loading one of the maker's closed libraries (the board libraries, the
// multiplexer library, the curve comparison, the analyser client): the platform the file is
// chosen for, the usual "<name>-<platform>/lib<name>.so" place of the file, and the file
// loaded once by its full path with every function resolved at load. A library is never
// unloaded: some call back into the program (logging) or register process-wide handlers.

#include <QLibrary>
#include <QString>
#include <optional>
#include <string>
#include <type_traits>

namespace txcore {

// What a library file is chosen by.
struct LibraryPlatform {
    QString system;    // lower-case kernel name: "linux", "freebsd", "windows"
    QString machine;   // as the system reports it: "x86_64", "aarch64"
    int pointer_bits;  // of the process, not of the system

    // The platform of the running process.
    static LibraryPlatform current();
};

// The file of library `name` relative to its folder: "<name>-debian/lib<name>.so" (and
// "-arm64" on aarch64) on Linux and FreeBSD, "<name>-win64/<name>.dll" (or "-win32") on
// Windows; nothing for other systems, where each binding raises its own error.
std::optional<QString> closed_library_subpath(const std::string& name, const QString& system,
                                              const QString& machine, int pointer_bits);

// One library file loaded by its full path. OSError with the loader's message when it cannot
// be loaded or lacks a function that is resolved.
class ClosedLibrary {
  public:
    explicit ClosedLibrary(const QString& path);
    ClosedLibrary(const ClosedLibrary&) = delete;
    ClosedLibrary& operator=(const ClosedLibrary&) = delete;

    const QString& path() const { return path_; }

    template <class Function>
    Function resolve(const char* symbol) const {
        static_assert(std::is_pointer_v<Function>, "resolve a function pointer type");
        return reinterpret_cast<Function>(resolve_address(symbol));
    }
    // The same, into a function pointer of the caller's table.
    template <class Function>
    void resolve(const char* symbol, Function*& function) const {
        function = resolve<Function*>(symbol);
    }

  private:
    QFunctionPointer resolve_address(const char* symbol) const;

    QString path_;
    mutable QLibrary library_;
};

}  // namespace txcore
