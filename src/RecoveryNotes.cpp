#include "RecoveryNotes.h"

#include "text/AsciiCase.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// One note a line, its three fields separated by tabs. Names may hold any
// character: backslash, tab, CR and LF are escaped.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (text[++i]) {
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == '\t')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// Server and database names compare as a case-insensitive server does.
bool same(const RecoveryNote& note, const std::string& server, const std::string& database) {
    return text::asciiCaseEqual(note.server, server) &&
           text::asciiCaseEqual(note.database, database);
}

std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::runtime_error failure(const std::filesystem::path& file, const std::string& what) {
    return std::runtime_error("无法写入记录文件 " + utf8(file) + "：" + what);
}

#ifdef _WIN32
std::string lastErrorText() {
    wchar_t* text = nullptr;
    const DWORD code = GetLastError();
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words = text ? utf8(std::filesystem::path(text)) : "error " + std::to_string(code);
    if (text)
        LocalFree(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' '))
        words.pop_back();
    return words;
}

// Written, flushed to the disk and renamed over the old file.
void replaceFile(const std::filesystem::path& file, const std::string& content) {
    const std::filesystem::path temporary = file.wstring() + L".new";
    HANDLE handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw failure(file, lastErrorText());
    DWORD written = 0;
    const bool ok =
        WriteFile(handle, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
        written == content.size() && FlushFileBuffers(handle);
    const std::string words = ok ? "" : lastErrorText();
    CloseHandle(handle);
    if (!ok)
        throw failure(file, words);
    if (!MoveFileExW(temporary.c_str(), file.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        throw failure(file, lastErrorText());
}
#else
void replaceFile(const std::filesystem::path& file, const std::string& content) {
    const std::filesystem::path temporary = file.string() + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw failure(file, std::strerror(errno));
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::string words = std::strerror(errno);
            ::close(fd);
            throw failure(file, words);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const std::string words = std::strerror(errno);
        ::close(fd);
        throw failure(file, words);
    }
    ::close(fd);
    if (::rename(temporary.c_str(), file.c_str()) != 0)
        throw failure(file, std::strerror(errno));
}
#endif

} // namespace

RecoveryNotes::RecoveryNotes(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path RecoveryNotes::defaultFile() {
    std::filesystem::path folder;
#ifdef _WIN32
    if (const wchar_t* local = _wgetenv(L"LOCALAPPDATA"); local && *local)
        folder = local;
    else if (const wchar_t* profile = _wgetenv(L"USERPROFILE"); profile && *profile)
        folder = std::filesystem::path(profile) / L"AppData" / L"Local";
#else
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
        folder = data;
    else if (const char* home = std::getenv("HOME"); home && *home)
        folder = std::filesystem::path(home) / ".local" / "share";
#endif
    if (folder.empty())
        folder = std::filesystem::temp_directory_path();
    return folder / "logcompress" / "recovery-models.txt";
}

std::vector<RecoveryNote> RecoveryNotes::all() const {
    // C files, not streams: the Windows program stays small without the
    // stream library.
#ifdef _WIN32
    std::FILE* in = _wfopen(file_.c_str(), L"rb");
#else
    std::FILE* in = std::fopen(file_.c_str(), "rb");
#endif
    if (!in) {
        std::error_code ignored;
        if (!std::filesystem::exists(file_, ignored))
            return {};
        throw std::runtime_error("无法读取记录文件 " + utf8(file_));
    }
    std::string content;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        content.append(buffer, n);
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed)
        throw std::runtime_error("无法读取记录文件 " + utf8(file_));
    std::vector<RecoveryNote> notes;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto parts = fields(line);
        if (parts.size() != 3)
            continue; // not a note: a line the program never wrote
        notes.push_back({unescaped(parts[0]), unescaped(parts[1]), unescaped(parts[2])});
    }
    return notes;
}

std::optional<std::string> RecoveryNotes::modelFor(const std::string& server,
                                                   const std::string& database) const {
    try {
        for (const auto& note : all())
            if (same(note, server, database))
                return note.model;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

void RecoveryNotes::add(const RecoveryNote& note) {
    std::vector<RecoveryNote> notes = all();
    std::erase_if(notes,
                  [&](const RecoveryNote& n) { return same(n, note.server, note.database); });
    notes.push_back(note);
    write(notes);
}

void RecoveryNotes::remove(const std::string& server, const std::string& database) {
    std::vector<RecoveryNote> notes = all();
    const auto removed =
        std::erase_if(notes, [&](const RecoveryNote& n) { return same(n, server, database); });
    if (removed)
        write(notes);
}

void RecoveryNotes::write(const std::vector<RecoveryNote>& notes) const {
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    if (error)
        throw failure(file_, error.message());
    std::string content;
    for (const auto& note : notes)
        content += escaped(note.server) + '\t' + escaped(note.database) + '\t' +
                   escaped(note.model) + '\n';
    replaceFile(file_, content);
}
