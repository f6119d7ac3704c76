/*
 * Builds the CommandSpec values that command declarations are made of. Leaf commands go through
 * command, which adds the options shared by their kind, while group gathers finished commands
 * under one name. The switch setters take a spec by value and return it changed, so they can be
 * nested around a database call in any order.
 */
#include "cli/frame/CommandBuilders.hpp"

#include <utility>

#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"

namespace quib::cli {

namespace {

using CommandKind = CommandSpec::Kind;

}  // namespace

void append(std::vector<ArgumentSpec>& to, std::vector<ArgumentSpec> more) {
    for (auto& a : more) to.push_back(std::move(a));
}

CommandSpec command(std::string name, CommandKind kind, std::string abstract,
                    std::vector<ArgumentSpec> arguments) {
    CommandSpec spec;
    spec.name = std::move(name);
    spec.kind = kind;
    spec.abstract = std::move(abstract);
    spec.arguments = std::move(arguments);
    // Shared options go after the command's own, and help lists them in that order. A group gets
    // none.
    if (kind == CommandKind::database || kind == CommandKind::folder) {
        append(spec.arguments, commonOptions());
    } else if (kind == CommandKind::standalone || kind == CommandKind::settings ||
               kind == CommandKind::crash || kind == CommandKind::update) {
        append(spec.arguments, configOptions());
    }
    return spec;
}

CommandSpec database(std::string name, std::string abstract, std::vector<ArgumentSpec> arguments) {
    return command(std::move(name), CommandKind::database, std::move(abstract),
                   std::move(arguments));
}

CommandSpec readOnly(CommandSpec spec) {
    // Only this switch changes; createsDatabase and the rest stay as they were.
    spec.switches.writes = false;
    return spec;
}

CommandSpec creating(CommandSpec spec) {
    spec.switches.createsDatabase = true;
    return spec;
}

CommandSpec showingAgentTime(CommandSpec spec) {
    spec.switches.showsAgentTime = true;
    return spec;
}

CommandSpec group(std::string name, std::string abstract,
                  std::initializer_list<HandedCommand> subcommands, std::string defaultSubcommand,
                  std::vector<std::string> aliases) {
    CommandSpec spec;
    spec.name = std::move(name);
    spec.kind = CommandKind::group;
    spec.abstract = std::move(abstract);
    spec.subcommands.reserve(subcommands.size());
    // The list's elements are const, so this moves only because spec is mutable; otherwise
    // std::move would quietly copy.
    for (const HandedCommand& handed : subcommands)
        spec.subcommands.push_back(std::move(handed.spec));
    spec.defaultSubcommand = std::move(defaultSubcommand);
    spec.aliases = std::move(aliases);
    // Reads spec.name because name was moved from above. With usage filled, usageLine returns this
    // text as it stands.
    spec.usage = std::string(toolName) + " " + spec.name + " [<subcommand>]";
    return spec;
}

std::string examples(const std::vector<std::string>& lines) {
    std::string text = "EXAMPLES:";
    for (const auto& line : lines) text += "\n  " + std::string(toolName) + line;
    return text;
}

}  // namespace quib::cli
