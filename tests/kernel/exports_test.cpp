// The shared module shows the host its entry points and nothing else.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// The names the module exports, all of them.
const std::set<std::string> kExportedNames = {
    "DllMain",
    "fltInfo",
    "fltLoad",
    "fltSave",
    "fltDeletePage",
};

// What nm with options says of the module, or "" with a test failure.
std::string ModuleSymbols(const std::string &options) {
    const std::string command = "nm " + options + " '" + ILBM_MODULE_PATH + "' 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return "";
    }
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    if (pclose(pipe) != 0) ADD_FAILURE() << command << ": " << output;
    return output;
}

TEST(ModuleExports, ExactlyTheEntryPoints) {
    const std::string output = ModuleSymbols("-D --defined-only");

    // Lines read "address type name"; a version suffix is not part of the name.
    std::set<std::string> names;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string address, type, name;
        if (words >> address >> type >> name) names.insert(name.substr(0, name.find('@')));
    }
    EXPECT_EQ(names, kExportedNames) << output;
}

// Threads may share the module because it keeps nothing: no symbol of its
// own lies in writable data. What the toolchain's start-up code and the
// sanitizers keep there (listed, or reserved names beginning with "__") is
// allowed.
TEST(ModuleExports, NoWritableDataOfItsOwn) {
    const std::set<std::string> toolchain = {"_DYNAMIC",     "_GLOBAL_OFFSET_TABLE_",
                                             "__TMC_END__",  "__dso_handle",
                                             "completed.0",  "__do_global_dtors_aux_fini_array_entry",
                                             "__frame_dummy_init_array_entry"};
    const std::string output = ModuleSymbols("--defined-only");
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string address, type, name;
        if (!(words >> address >> type >> name)) continue;
        if (type == "b" || type == "B" || type == "d" || type == "D") {
            // Type descriptions of functions (_ZTI, _ZTS) are what Clang's
            // function-type checks keep there; the module has no RTTI.
            EXPECT_TRUE(toolchain.count(name) || name.rfind("__", 0) == 0 ||
                        name.rfind("_ZTI", 0) == 0 || name.rfind("_ZTS", 0) == 0)
                << "writable data: " << line;
        }
    }
}

}  // namespace
