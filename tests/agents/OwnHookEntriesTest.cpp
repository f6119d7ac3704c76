/*
 * Checks how the installer tells its own hook commands and permission rules from foreign ones, and
 * what it then does with them. Single command lines are wrapped by hookEntry and go through
 * ownHookEvent; those that name an event are split again by parseOwnCommand. The shell-word and
 * rule tests pin the smaller readers by themselves. The last two tests run on whole settings
 * documents, once to take own entries out and once to collect the assignments in front of them.
 * The tests share no state and compare values in memory.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/ClaudeInstaller.hpp"

namespace quib::ClaudeCode {
namespace {

// Gives the line the "command" type, because ownHookEvent refuses an object without it, whatever
// its command says.
OrderedJSON hookEntry(const std::string& command) {
    return OrderedJSON::object({{"type", OrderedJSON::string("command")},
                                {"command", OrderedJSON::string(command)}});
}

TEST(OwnHookEntriesTest, CommandLines) {
    struct Case {
        std::string line;
        // An empty event marks a line that must count as foreign. The loop then stops early, so
        // the assignments and program of such a row are never compared.
        std::optional<Event> event;
        // Assignments are expected exactly as written, quotes included (B='q'), while the program
        // is expected with its quoting resolved: qu"ib"-cli reads as quib-cli.
        std::vector<std::string> assignments;
        std::string program;
    };
    // A line is own when, after optional assignments, the program's last path part is exactly quib
    // or quib-cli and the words agent, event and a known event name follow, in matching case.
    // Later words don't matter, so "stop extra" and "stop | tee log" still count. In "stop; echo
    // done" the semicolon touches the event word, and the line is foreign. Line breaks may stand
    // before the program but not between it and "agent".
    const Case cases[] = {
        {"QUIB_DATA_DIR=/tmp/other quib-cli agent event stop 2>/dev/null || true", Event::stop,
         {"QUIB_DATA_DIR=/tmp/other"}, "quib-cli"},
        {"'/Applications/My Tools/quib-cli' agent event idle", Event::idle, {},
         "/Applications/My Tools/quib-cli"},
        {"  \n/opt/bin/quib agent\tevent   session-start", Event::sessionStart, {}, "/opt/bin/quib"},
        {"quib-cli agent event stop extra", Event::stop, {}, "quib-cli"},
        {"quib-cli agent event session-end\r\n", Event::sessionEnd, {}, "quib-cli"},
        {"A=\"x y\" quib-cli agent event prompt", Event::prompt, {"A=\"x y\""}, "quib-cli"},
        {"A=1 B='q' qu\"ib\"-cli agent event prompt", Event::prompt, {"A=1", "B='q'"}, "quib-cli"},
        {"quib-cli agent event stop; echo done", std::nullopt, {}, ""},
        {"quib-cli agent event stop | tee log", Event::stop, {}, "quib-cli"},
        {"quib-cli | agent event stop", std::nullopt, {}, ""},
        {"quib-cli\nagent event stop", std::nullopt, {}, ""},
        {"quib-cli agent event stopped", std::nullopt, {}, ""},
        {"my-quib-cli agent event stop", std::nullopt, {}, ""},
        {"Quib-CLI agent event stop", std::nullopt, {}, ""},
        {"FOO=1", std::nullopt, {}, ""},
        {"FOO=1;quib-cli agent event stop", std::nullopt, {}, ""},
        {"quib-cli agent event Stop", std::nullopt, {}, ""},
        {"quib-cli agent  todo:*", std::nullopt, {}, ""},
        {"'quib-cli agent event stop", std::nullopt, {}, ""},
        {"\"quib-cli\\\" agent event stop", std::nullopt, {}, ""},
        {"quib-cli\\", std::nullopt, {}, ""},
        {"$(quib-cli) agent event stop", std::nullopt, {}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Installer::ownHookEvent(hookEntry(c.line)), c.event) << c.line;
        if (!c.event) continue;
        const auto parsed = Installer::parseOwnCommand(c.line);
        // Must stop the test here, since the next checks dereference the result.
        ASSERT_TRUE(parsed) << c.line;
        EXPECT_EQ(parsed->assignments, c.assignments) << c.line;
        EXPECT_EQ(parsed->program, c.program) << c.line;
    }
}

TEST(OwnHookEntriesTest, ShellWords) {
    EXPECT_EQ(Installer::readShellWord("a\\ b c")->word, "a b");
    EXPECT_EQ(Installer::readShellWord("a\\ b c")->end, 4u);
    // Inside double quotes the backslash goes before $ but stays before x or y, so "\$x\y" reads
    // as $x\y.
    EXPECT_EQ(Installer::readShellWord("\"\\$x\\y\" z")->word, "$x\\y");
    // Variables stay as text; nothing is looked up in the environment.
    EXPECT_EQ(Installer::readShellWord("$HOME/x")->word, "$HOME/x");
    // No word is returned for empty input, a leading blank, an unclosed quote or a redirection
    // inside the word. The last is a refusal, not a word "a" that ends early.
    EXPECT_FALSE(Installer::readShellWord(""));
    EXPECT_FALSE(Installer::readShellWord(" a"));
    EXPECT_FALSE(Installer::readShellWord("\""));
    EXPECT_FALSE(Installer::readShellWord("a>b"));
}

TEST(OwnHookEntriesTest, HookObjectsNeedTheCommandType) {
    const OrderedJSON noType =
        OrderedJSON::object({{"command", OrderedJSON::string("quib-cli agent event stop")}});
    EXPECT_FALSE(Installer::ownHookEvent(noType));
    const OrderedJSON otherType = OrderedJSON::parse(
        R"j({"type":"prompt","command":"quib-cli agent event stop"})j");
    EXPECT_FALSE(Installer::ownHookEvent(otherType));
    // With a repeated "command" key the first value decides. It is "other", so the entry is
    // foreign although the second value would match.
    const OrderedJSON firstCounts = OrderedJSON::parse(
        R"j({"type":"command","command":"other","command":"quib-cli agent event stop"})j");
    EXPECT_FALSE(Installer::ownHookEvent(firstCounts));
}

TEST(OwnHookEntriesTest, PermissionRules) {
    // An own rule without assignments gives an empty list, which differs from no list at all, the
    // answer for a foreign rule.
    EXPECT_EQ(Installer::ownRuleAssignments(OrderedJSON::string("Bash(quib-cli agent todo:*)")),
              std::vector<std::string>{});
    EXPECT_EQ(Installer::ownRuleAssignments(OrderedJSON::string("Bash(A=1 /x/quib agent todo:*)")),
              std::vector<std::string>{"A=1"});
    for (const char* foreign : {"Bash(quib-cli agent todo:* x)", "Bash(quib-cli agent todo)",
                                "Bash(other agent todo:*)", "quib-cli agent todo:*", "Bash()"}) {
        EXPECT_FALSE(Installer::ownRuleAssignments(OrderedJSON::string(foreign))) << foreign;
    }
}

TEST(OwnHookEntriesTest, RemovingLeavesEverythingElseInPlace) {
    // The j delimiter is needed because texts such as "Bash(ls)" contain a closing parenthesis
    // followed by a quote, which would end a plain raw string.
    const OrderedJSON settings = OrderedJSON::parse(R"j({
      "a": 1,
      "hooks": {
        "Stop": [
          {"matcher": "x", "hooks": [{"type": "command", "command": "quib-cli agent event stop"},
                                     {"type": "command", "command": "other"}]},
          {"hooks": [{"type": "command", "command": "quib-cli agent event stop"}]}
        ],
        "Custom": [{"hooks": [{"type": "command", "command": "quib agent event idle"}]}],
        "Weird": 3,
        "Empty": []
      },
      "permissions": {"allow": ["Bash(ls)", "Bash(quib-cli agent todo:*)"], "deny": []},
      "z": 2.50
    })j");
    // Removal works upwards: the second group under "Stop" loses its only hook and goes, and
    // "Custom" goes with its only group. "Empty" was empty beforehand and "Weird" is no list, so
    // both stay.
    const OrderedJSON expected = OrderedJSON::parse(R"j({
      "a": 1,
      "hooks": {
        "Stop": [
          {"matcher": "x", "hooks": [{"type": "command", "command": "other"}]}
        ],
        "Weird": 3,
        "Empty": []
      },
      "permissions": {"allow": ["Bash(ls)"], "deny": []},
      "z": 2.50
    })j");
    EXPECT_EQ(Installer::removingOwn(settings), expected);

    const OrderedJSON onlyOwn = OrderedJSON::parse(R"j({
      "hooks": {"Stop": [{"hooks": [{"type": "command", "command": "quib-cli agent event stop"}]}]},
      "permissions": {"allow": ["Bash(quib-cli agent todo:*)"]},
      "b": null
    })j");
    // When nothing else is left in them, "hooks" and "permissions" disappear as keys too.
    EXPECT_EQ(Installer::removingOwn(onlyOwn), OrderedJSON::parse(R"j({"b": null})j"));
    // removingHooks takes out the same hooks but leaves the permission rule alone.
    EXPECT_EQ(Installer::removingHooks(onlyOwn),
              OrderedJSON::parse(
                  R"j({"permissions": {"allow": ["Bash(quib-cli agent todo:*)"]}, "b": null})j"));

    // Only what a removal emptied is dropped, so an already empty "hooks" and a "permissions" of
    // the wrong type come back unchanged.
    const OrderedJSON foreign = OrderedJSON::parse(R"j({"hooks": {}, "permissions": 1})j");
    EXPECT_EQ(Installer::removingOwn(foreign), foreign);
}

TEST(OwnHookEntriesTest, AssignmentsAreCollectedPerEventFromAnyKey) {
    const OrderedJSON settings = OrderedJSON::parse(R"j({
      "hooks": {
        "Custom": [{"hooks": [{"type": "command", "command": "A=1 quib-cli agent event stop"}]}],
        "Stop": [{"hooks": [{"type": "command", "command": "B=2 quib-cli agent event stop"},
                            {"type": "command", "command": "quib-cli agent event idle"}]}]
      },
      "permissions": {"allow": ["Bash(C=3 D=4 quib-cli agent todo:*)", "Bash(quib-cli agent todo:*)"]}
    })j");
    // The event comes from the command, not from the key above it: idle is found under "Stop", and
    // stop under "Custom". For stop the first command in document order wins, so B=2 is neither
    // used nor merged with A=1.
    const Installer::Assignments words = Installer::assignments(settings);
    EXPECT_EQ(words.events.size(), 2u);
    EXPECT_EQ(words.events.at(Event::stop), std::vector<std::string>{"A=1"});
    // An event whose command has no assignments is still listed, with an empty list.
    EXPECT_EQ(words.events.at(Event::idle), std::vector<std::string>{});
    // The later rule without assignments doesn't clear what the first one gave. The extra
    // parentheses keep the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(words.rule, (std::vector<std::string>{"C=3", "D=4"}));
}

}  // namespace
}  // namespace quib::ClaudeCode
