/*
 * Memos on a thread form a stack: making one puts it on top, destroying it brings back the one
 * below, and lookups ask only the top.
 */
#include "actionlog/FieldsMemo.hpp"

#include "actionlog/ActionLog.hpp"

namespace quib {

namespace {

thread_local FieldsMemo* innermostMemo = nullptr;

}  // namespace

FieldsMemo::FieldsMemo() : FieldsMemo(keptTexts) {}

FieldsMemo::FieldsMemo(std::size_t capacity) : outer_(innermostMemo), capacity_(capacity) {
    innermostMemo = this;
}

// Memos must therefore end in reverse order, on the thread that made them.
FieldsMemo::~FieldsMemo() {
    innermostMemo = outer_;
}

const FieldsMemo::Fields* FieldsMemo::kept(std::string_view fields) {
    FieldsMemo* memo = innermostMemo;
    if (memo == nullptr || memo->full_) return nullptr;
    if (auto known = memo->kept_.find(fields); known != memo->kept_.end()) return &known->second;
    if (memo->kept_.size() >= memo->capacity_) {
        // What it keeps stays: its readers may still hold it.
        memo->full_ = true;
        return nullptr;
    }
    Fields values = ActionLog::decodeFields(fields);
    // Growing an unordered_map does not move its elements, so pointers handed out earlier stay
    // valid.
    return &memo->kept_.emplace(std::string(fields), std::move(values)).first->second;
}

}  // namespace quib
