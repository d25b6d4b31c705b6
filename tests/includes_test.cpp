// The map's "may include" column against the code: every `#include "x/..."`
// of a folder under src/ and tools/ must be allowed by that folder's row of the
// folder table in docs/architecture.md, and everything a row allows must be
// used, so that the table says exactly what each folder includes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = VESK_SOURCE_DIR;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The texts between backticks.
std::vector<std::string> backticked(const std::string& cell) {
    std::vector<std::string> out;
    for (std::size_t at = cell.find('`'); at != std::string::npos;) {
        const std::size_t end = cell.find('`', at + 1);
        if (end == std::string::npos) break;
        out.push_back(cell.substr(at + 1, end - at - 1));
        at = cell.find('`', end + 1);
    }
    return out;
}

// The rooms an include can point into; a header path names one header of a room.
const std::set<std::string> kRooms = {"include", "ffi", "engine", "wire", "core", "json"};

bool names_header(const std::string& token) {
    const std::size_t slash = token.find('/');
    return slash != std::string::npos && kRooms.count(token.substr(0, slash)) && token.ends_with(".h");
}

// Folder (as the table writes it, e.g. "src/engine/") -> what its row allows:
// rooms and single headers, from the backticked words of the last column.
std::map<std::string, std::set<std::string>> table_rows() {
    std::map<std::string, std::set<std::string>> rows;
    bool in_table = false;
    for (const std::string& line : lines_of(read_file(kRoot / "docs/architecture.md"))) {
        if (line.starts_with("## ")) in_table = line == "## Folders and what they own";
        if (!in_table || !line.starts_with("| `")) continue;
        std::vector<std::string> cells;
        std::size_t from = 1;
        for (std::size_t bar = line.find('|', from); bar != std::string::npos; bar = line.find('|', from)) {
            cells.push_back(line.substr(from, bar - from));
            from = bar + 1;
        }
        if (cells.size() != 3) {
            ADD_FAILURE() << "a folder row without three cells: " << line;
            continue;
        }
        const std::vector<std::string> folder = backticked(cells[0]);
        if (folder.empty()) continue;
        std::set<std::string>& allowed = rows[folder.front()];
        for (const std::string& token : backticked(cells[2]))
            if (kRooms.count(token) || names_header(token)) allowed.insert(token);
    }
    return rows;
}

// The room of an included header, or "" for the including folder's own
// headers. Headers without a folder are the public interface's when they are
// in include/ or are its generated version header; other ones are generated
// for the folder itself.
std::string room_of(const std::string& header, const std::string& own) {
    const std::size_t slash = header.find('/');
    if (slash == std::string::npos)
        return fs::exists(kRoot / "include" / header) || header == "vesk_version.h" ? "include" : "";
    const std::string room = header.substr(0, slash);
    return room == own ? "" : room;
}

struct Include {
    std::string file;    // relative to the repository
    std::string header;  // as written
};

std::vector<Include> includes_under(const fs::path& folder) {
    std::vector<Include> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        for (const std::string& line : lines_of(read_file(entry.path()))) {
            if (!line.starts_with("#include \"")) continue;
            const std::size_t end = line.find('"', 10);
            if (end == std::string::npos) continue;
            out.push_back({fs::relative(entry.path(), kRoot).string(), line.substr(10, end - 10)});
        }
    }
    return out;
}

TEST(Includes, EveryFolderIncludesExactlyWhatTheMapSays) {
    const auto rows = table_rows();
    // Every folder of the library has a row; the command is the one under tools/.
    std::vector<std::pair<std::string, std::string>> folders;  // table name, own room
    for (const auto& entry : fs::directory_iterator(kRoot / "src"))
        if (entry.is_directory()) folders.emplace_back("src/" + entry.path().filename().string() + "/", entry.path().filename().string());
    folders.emplace_back("tools/vesk/", "vesk");
    ASSERT_GE(folders.size(), 6u);

    for (const auto& [folder, own] : folders) {
        SCOPED_TRACE(folder);
        const auto row = rows.find(folder);
        ASSERT_NE(row, rows.end()) << "no row for " << folder << " in the folder table of docs/architecture.md";
        const std::set<std::string>& allowed = row->second;
        std::set<std::string> used;
        for (const Include& inc : includes_under(kRoot / folder)) {
            const std::string room = room_of(inc.header, own);
            if (room.empty()) continue;
            if (allowed.count(inc.header)) {
                used.insert(inc.header);
            } else if (allowed.count(room)) {
                used.insert(room);
            } else {
                ADD_FAILURE() << inc.file << " includes " << inc.header << ", which the row of " << folder
                              << " does not allow";
            }
        }
        for (const std::string& token : allowed)
            EXPECT_TRUE(used.count(token)) << "the row of " << folder << " allows `" << token
                                           << "`, which nothing there includes";
    }
}

// The engine and the core hand values to wire and read typed records: only
// wire spells a JSON member (of the host's records, the services' answers and
// the bodies written for them).
TEST(Includes, NeitherEngineNorCoreNamesAJsonMember) {
    const std::string calls[] = {"find(\"", "key(\"", "emplace(\"", "insert_or_assign(\""};
    for (const char* folder : {"src/engine", "src/core"}) {
        for (const auto& entry : fs::directory_iterator(kRoot / folder)) {
            const std::vector<std::string> lines = lines_of(read_file(entry.path()));
            for (std::size_t i = 0; i < lines.size(); ++i)
                for (const std::string& call : calls)
                    EXPECT_EQ(lines[i].find(call), std::string::npos)
                        << folder << "/" << entry.path().filename().string() << ":" << i + 1 << ": " << lines[i];
        }
    }
}

}  // namespace
