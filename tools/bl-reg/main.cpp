// bl-reg: the registry store from the shell.
//   bl-reg add    KEY [/v NAME | /ve] [/t REG_SZ|REG_MULTI_SZ] [/s SEPARATOR] [/d DATA] [/f]
//   bl-reg query  KEY [/v NAME | /ve] [/s]
//   bl-reg delete KEY [/v NAME | /ve | /va] [/f]
// KEY starts with HKLM\, HKCU\, HKEY_LOCAL_MACHINE\ or HKEY_CURRENT_USER\. Multi-string data
// separates its strings by the two characters "\0" unless /s names another separator. The exit
// status is 0 on success and 1 on any failure (a missing key or value included).
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/RegistryStore.h"
#include "platform/Text.h"

using platform::RegHive;
using platform::RegKey;
using platform::RegType;
using platform::RegValue;

namespace {

constexpr const char* kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.";

// main sets the verb, parseKey the key fields and parseOptions the rest; the run functions then
// only read it. valueName has three states: unset means the key itself, an empty string the
// default value, and other text a named value.
struct Command {
    std::string verb;
    RegHive hive = RegHive::CurrentUser;
    // parseKey sets this together with hive, so output shows the long form even when the user
    // typed HKLM or HKCU.
    std::string hiveLongName;
    std::wstring path;
    std::optional<std::wstring> valueName;  // /v NAME, or "" for /ve
    bool allValues = false;                 // /va
    std::string type = "REG_SZ";
    // Unset means the default two-character separator, which runAdd fills in. Once parseOptions
    // succeeds, a separator that is set is not empty.
    std::optional<std::wstring> separator;  // /s SEPARATOR (add)
    bool recursive = false;                 // /s (query)
    std::wstring data;
    bool force = false;
};

// Returns the failure status itself, so that a caller can end with "return usage(...)".
int usage(const std::string& message) {
    std::cerr << "ERROR: " << message << "\n"
              << "Usage:\n"
              << "  bl-reg add    KEY [/v NAME | /ve] [/t REG_SZ|REG_MULTI_SZ] [/s SEP] [/d DATA]"
                 " [/f]\n"
              << "  bl-reg query  KEY [/v NAME | /ve] [/s]\n"
              << "  bl-reg delete KEY [/v NAME | /ve | /va] [/f]\n"
              << "KEY starts with HKLM\\, HKCU\\, HKEY_LOCAL_MACHINE\\ or HKEY_CURRENT_USER\\.\n";
    return 1;
}

// The text is split at its first backslash and only the part before it is compared, without regard
// to ASCII case. On failure the command is left untouched.
bool parseKey(const std::string& text, Command* command) {
    const std::string root = text.substr(0, text.find('\\'));
    const std::string lower = platform::ToLowerAscii(root);
    if (lower == "hklm" || lower == "hkey_local_machine") {
        command->hive = RegHive::LocalMachine;
        command->hiveLongName = "HKEY_LOCAL_MACHINE";
    } else if (lower == "hkcu" || lower == "hkey_current_user") {
        command->hive = RegHive::CurrentUser;
        command->hiveLongName = "HKEY_CURRENT_USER";
    } else {
        return false;
    }
    // "HKCU\Software\Acme" gives the root "HKCU" and the path from offset 5, "Software\Acme". With
    // "HKCU" alone the root is as long as the text, so the path is empty and means the hive's
    // root; "HKCU\" gives the same.
    command->path = root.size() < text.size() ? platform::Widen(text.substr(root.size() + 1)) : L"";
    return true;
}

// Parses the arguments after the verb; an error text when they are not valid.
std::optional<std::string> parseOptions(const std::vector<std::string>& args, Command* command) {
    // Only the option word is lowered; its value is read from args with its case kept. The verb
    // must be set before this runs, because it decides which options are valid and whether /s
    // takes a value.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string option = platform::ToLowerAscii(args[i]);
        const bool hasNext = i + 1 < args.size();
        if (option == "/v" && hasNext) {
            command->valueName = platform::Widen(args[++i]);
        } else if (option == "/ve") {
            command->valueName = L"";
        } else if (option == "/va" && command->verb == "delete") {
            command->allValues = true;
        } else if (option == "/t" && hasNext && command->verb == "add") {
            command->type = args[++i];
        } else if (option == "/d" && hasNext && command->verb == "add") {
            command->data = platform::Widen(args[++i]);
        } else if (option == "/s" && command->verb == "add" && hasNext) {
            // For add, /s consumes the next argument as the separator; for query it is a plain
            // switch.
            command->separator = platform::Widen(args[++i]);
        } else if (option == "/s" && command->verb == "query") {
            command->recursive = true;
        } else if (option == "/f" && command->verb != "query") {
            command->force = true;
        } else {
            // The index moves on only inside a branch that matched, so args[i] is still the option
            // itself. An option whose value is absent at the end of the line lands here too.
            return "Invalid syntax: " + args[i];
        }
    }
    // Type names are compared as typed, so "/t reg_sz" is refused although "/T REG_SZ" is
    // accepted.
    if (command->type != "REG_SZ" && command->type != "REG_MULTI_SZ") {
        return "Unsupported value type " + command->type + " (REG_SZ and REG_MULTI_SZ only).";
    }
    // An empty separator would be found at every position without advancing it, and splitMulti
    // would never end.
    if (command->separator && command->separator->empty()) {
        return "The separator of /s must not be empty.";
    }
    // runDelete looks at the value name first, so without this check /va would be silently ignored
    // beside /v or /ve.
    if (command->allValues && command->valueName) {
        return "Invalid syntax: /va with /v or /ve.";
    }
    return std::nullopt;
}

// Empty data gives an empty list, not a list with one empty string. Otherwise there is one string
// more than there are separators, so neighbouring or trailing separators give empty strings. The
// separator must not be empty.
std::vector<std::wstring> splitMulti(const std::wstring& data, const std::wstring& separator) {
    std::vector<std::wstring> strings;
    if (data.empty()) {
        return strings;
    }
    size_t start = 0;
    while (true) {
        const size_t at = data.find(separator, start);
        if (at == std::wstring::npos) {
            strings.push_back(data.substr(start));
            return strings;
        }
        strings.push_back(data.substr(start, at - start));
        // With the default separator, "a\0b" (four characters) has a match at 1: "a" is stored,
        // the search resumes at 3, and the rest, "b", is the last string. The start can reach the
        // data's length but not pass it, so substr stays in range.
        start = at + separator.size();
    }
}

// A type other than String is shown as a multi-string. Its strings are joined by the two
// characters "\0", whatever separator was given when they were added.
std::string describe(const RegValue& value) {
    if (value.type == RegType::String) {
        return "REG_SZ    " + platform::Narrow(value.text);
    }
    std::string joined;
    for (size_t i = 0; i < value.strings.size(); ++i) {
        joined += (i ? "\\0" : "") + platform::Narrow(value.strings[i]);
    }
    return "REG_MULTI_SZ    " + joined;
}

// The value with the empty name is the key's default value and is shown as "(Default)".
std::string valueLine(const std::wstring& name, const RegValue& value) {
    return "    " + (name.empty() ? std::string("(Default)") : platform::Narrow(name)) + "    " +
           describe(value);
}

// An empty parent is the hive's root; joining it with a backslash would give a path with a leading
// separator.
std::wstring childPath(const std::wstring& parent, const std::wstring& name) {
    return parent.empty() ? name : parent + L"\\" + name;
}

std::string displayName(const Command& command, const std::wstring& path) {
    return command.hiveLongName + (path.empty() ? "" : "\\" + platform::Narrow(path));
}

// Prints the reason on stderr and returns the exit status 1, so a caller can return its result
// directly.
int failure(const platform::RegistryStore& store, const Command& command, long status) {
    // Damage is tested first and also asked of the store, so a hive that cannot be read is
    // reported as damaged even when the status only says that the key was not found.
    if (status == platform::kRegBadDatabase || store.isDamaged(command.hive)) {
        std::cerr << "ERROR: The registry hive file " << store.hivePath(command.hive)
                  << " is damaged. A copy was kept beside it; repair or remove the file.\n";
    } else if (status == platform::kRegNotFound || status == platform::kRegKeyDeleted) {
        std::cerr << kNotFound << "\n";
    } else if (status == platform::kRegAccessDenied) {
        std::cerr << "ERROR: Access is denied (registry store " << store.rootDir() << ").\n";
    } else {
        std::cerr << "ERROR: The operation failed with code " << status << ".\n";
    }
    return 1;
}

// Only "y" or "yes", in either case and with blanks around it, counts as consent. An empty line or
// the end of the input leaves the answer empty and so means no, which keeps a script without input
// from changing anything unless it passes /f.
bool confirm(const std::string& question) {
    std::cout << question << " (Yes/No)? " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    answer = platform::ToLowerAscii(platform::TrimBlanks(answer));
    return answer == "y" || answer == "yes";
}

// Prints the key's heading and values, then its subkeys. With recursive set it goes depth first
// and each subkey prints its own block; otherwise the direct subkeys are listed by full name only.
void queryTree(const platform::RegistryStore& store, const Command& command,
               const std::wstring& path, bool recursive) {
    RegKey key{command.hive, path};
    std::vector<std::pair<std::wstring, RegValue>> values;
    std::vector<std::wstring> children;
    store.enumValues(key, &values);
    store.enumKeys(key, &children);
    std::cout << "\n" << displayName(command, path) << "\n";
    for (const auto& [name, value] : values) {
        std::cout << valueLine(name, value) << "\n";
    }
    if (recursive) {
        for (const auto& child : children) {
            queryTree(store, command, childPath(path, child), true);
        }
        // The recursive form ends here because the subkeys have already appeared as headings;
        // going on would list them twice.
        return;
    }
    std::cout << "\n";
    for (const auto& child : children) {
        std::cout << displayName(command, childPath(path, child)) << "\n";
    }
}

// The key is created before the value is considered. Without /v or /ve that is the whole job, and
// when the user declines to overwrite a value the key is there all the same.
int runAdd(const platform::RegistryStore& store, const Command& command) {
    RegKey key;
    long status = store.createKey(command.hive, command.path, &key);
    if (status != platform::kRegSuccess) {
        return failure(store, command, status);
    }
    if (command.valueName) {
        RegValue existing;
        // The order of the tests matters: /f skips both the lookup and the question, and the
        // question is asked only when the lookup finds a value. A lookup that fails goes on to the
        // write, whose status is then reported.
        if (!command.force && store.queryValue(key, *command.valueName, &existing) == 0 &&
            !confirm("Value " + platform::Narrow(*command.valueName) + " exists, overwrite")) {
            std::cout << "The operation was cancelled.\n";
            return 1;
        }
        // The separator plays a part only for REG_MULTI_SZ; REG_SZ data is stored whole, even when
        // it contains "\0".
        const RegValue value =
            command.type == "REG_SZ"
                ? RegValue::String(command.data)
                : RegValue::Multi(splitMulti(command.data, command.separator.value_or(L"\\0")));
        status = store.setValue(key, *command.valueName, value);
        if (status != platform::kRegSuccess) {
            return failure(store, command, status);
        }
    }
    std::cout << "The operation completed successfully.\n";
    return 0;
}

// Opening the key first makes a missing key an error instead of an empty listing.
int runQuery(const platform::RegistryStore& store, const Command& command) {
    RegKey key;
    long status = store.openKey(command.hive, command.path, &key);
    if (status != platform::kRegSuccess) {
        return failure(store, command, status);
    }
    if (command.valueName) {
        // Shown with the spelling the value was stored with.
        std::vector<std::pair<std::wstring, RegValue>> values;
        store.enumValues(key, &values);
        for (const auto& [name, value] : values) {
            // Names are matched without regard to ASCII case, and the first match ends the search.
            // /ve searches for the empty name and so finds the default value.
            if (platform::EqualsIgnoreCaseAscii(name, *command.valueName)) {
                std::cout << "\n"
                          << displayName(command, command.path) << "\n"
                          << valueLine(name, value) << "\n\n";
                return 0;
            }
        }
        // Goes through failure so that a damaged hive is reported as such and not as a missing
        // value.
        return failure(store, command, platform::kRegNotFound);
    }
    queryTree(store, command, command.path, command.recursive);
    return 0;
}

// Deletes one value, all values of the key, or the key itself. The key is opened before the
// question, so a missing key fails without asking the user anything.
int runDelete(const platform::RegistryStore& store, const Command& command) {
    RegKey key;
    long status = store.openKey(command.hive, command.path, &key);
    if (status != platform::kRegSuccess) {
        return failure(store, command, status);
    }
    const std::string target = displayName(command, command.path);
    if (!command.force &&
        !confirm(command.valueName ? "Delete the registry value " +
                                         platform::Narrow(*command.valueName) + " of " + target
                                   : "Permanently delete the registry key " + target)) {
        std::cout << "The operation was cancelled.\n";
        return 1;
    }
    if (command.valueName) {
        status = store.deleteValue(key, *command.valueName);
    } else if (command.allValues) {
        std::vector<std::pair<std::wstring, RegValue>> values;
        // The names are collected before the first deletion, so the loop does not depend on a list
        // that shrinks while it is walked. It stops at the first failure; values deleted before
        // that stay deleted.
        status = store.enumValues(key, &values);
        for (size_t i = 0; status == platform::kRegSuccess && i < values.size(); ++i) {
            status = store.deleteValue(key, values[i].first);
        }
    } else {
        // Reached only with neither a value name nor /va. The key is named by hive and path here,
        // not by the opened key.
        status = store.deleteKey(command.hive, command.path);
    }
    if (status != platform::kRegSuccess) {
        return failure(store, command, status);
    }
    std::cout << "The operation completed successfully.\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Diagnostics of the store go to stderr, never into the query output.
    el::Configurations quiet;
    // The defaults are loaded first and then overridden; in the other order they would undo the
    // two settings below. This must come before the store is used.
    quiet.setToDefault();
    quiet.setGlobally(el::ConfigurationType::ToStandardOutput, "false");
    quiet.setGlobally(el::ConfigurationType::ToFile, "false");
    el::Loggers::reconfigureLogger("default", quiet);

    // Guards argv[1] and argv[2] below. With exactly three arguments the range from argv + 3 is
    // empty, which parseOptions accepts as no options.
    if (argc < 3) {
        return usage("A command and a key are required.");
    }
    Command command;
    command.verb = platform::ToLowerAscii(std::string(argv[1]));
    if (command.verb != "add" && command.verb != "query" && command.verb != "delete") {
        return usage("Unknown command " + std::string(argv[1]) + ".");
    }
    if (!parseKey(argv[2], &command)) {
        return usage("Invalid key name " + std::string(argv[2]) + ".");
    }
    if (const auto error =
            parseOptions(std::vector<std::string>(argv + 3, argv + argc), &command)) {
        return usage(*error);
    }
    // The store is obtained only after the whole command line has been parsed, so a syntax error
    // does not reach it.
    const platform::RegistryStore store = platform::RegistryStore::Default();
    if (command.verb == "add") {
        return runAdd(store, command);
    }
    if (command.verb == "query") {
        return runQuery(store, command);
    }
    // An empty path is the hive itself. Deleting its values with /v, /ve or /va is allowed;
    // deleting the key is refused here, before runDelete could ask for confirmation.
    if (command.path.empty() && !command.valueName && !command.allValues) {
        return usage("A hive's root key cannot be deleted.");
    }
    return runDelete(store, command);
}
