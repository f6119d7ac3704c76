#pragma once
// Small builders the command declarations share, so each command family can declare its
// own commands beside its bodies.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "cli/frame/CommandTree.hpp"

namespace quib::cli {

void append(std::vector<ArgumentSpec>& to, std::vector<ArgumentSpec> more);

// A command of the kind, with the common options its kind takes appended.
CommandSpec command(std::string name, CommandSpec::Kind kind, std::string abstract,
                    std::vector<ArgumentSpec> arguments = {});
CommandSpec database(std::string name, std::string abstract,
                     std::vector<ArgumentSpec> arguments = {});
// Opens the database read-only.
CommandSpec readOnly(CommandSpec spec);
// Creates a missing database.
CommandSpec creating(CommandSpec spec);
// Shows agent time or totals made from it.
CommandSpec showingAgentTime(CommandSpec spec);
// One command of a group's braced list. The elements of a braced list can only be copied,
// and copying whole command trees was a good part of building the tool's tree on every run;
// this one is moved out instead.
struct HandedCommand {
    // Implicit, so that a braced list of commands converts.
    HandedCommand(CommandSpec command) : spec(std::move(command)) {}
    mutable CommandSpec spec;
};
CommandSpec group(std::string name, std::string abstract,
                  std::initializer_list<HandedCommand> subcommands,
                  std::string defaultSubcommand = {}, std::vector<std::string> aliases = {});

// "EXAMPLES:" and one line per example, each indented and led by the tool's name.
std::string examples(const std::vector<std::string>& lines);

}  // namespace quib::cli
