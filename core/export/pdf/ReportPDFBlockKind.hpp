#pragma once
// What a block of a page draws. Only day headers and rows carry a payload; two kinds are
// equal when the case and its payload are.
#include <variant>

#include "export/pdf/ReportPDFGroupHeader.hpp"
#include "export/pdf/ReportPDFRow.hpp"

namespace quib {

struct ReportPDFBlockKind {
    struct Header {
        friend bool operator==(const Header&, const Header&) = default;
    };
    struct SmallHeader {
        friend bool operator==(const SmallHeader&, const SmallHeader&) = default;
    };
    struct Summary {
        friend bool operator==(const Summary&, const Summary&) = default;
    };
    struct Chart {
        friend bool operator==(const Chart&, const Chart&) = default;
    };
    struct TableHead {
        friend bool operator==(const TableHead&, const TableHead&) = default;
    };
    struct Group {
        ReportPDFGroupHeader header;
        friend bool operator==(const Group&, const Group&) = default;
    };
    struct Row {
        ReportPDFRow row;
        bool divider = false;  // follows another row on the page: drawn with a rule, a little taller
        friend bool operator==(const Row&, const Row&) = default;
    };
    struct Totals {
        friend bool operator==(const Totals&, const Totals&) = default;
    };

    using Value = std::variant<Header, SmallHeader, Summary, Chart, TableHead, Group, Row, Totals>;
    Value value;

    static ReportPDFBlockKind header() { return {Header{}}; }
    static ReportPDFBlockKind smallHeader() { return {SmallHeader{}}; }
    static ReportPDFBlockKind summary() { return {Summary{}}; }
    static ReportPDFBlockKind chart() { return {Chart{}}; }
    static ReportPDFBlockKind tableHead() { return {TableHead{}}; }
    static ReportPDFBlockKind group(ReportPDFGroupHeader header) { return {Group{std::move(header)}}; }
    static ReportPDFBlockKind row(ReportPDFRow row, bool divider) {
        return {Row{std::move(row), divider}};
    }
    static ReportPDFBlockKind totals() { return {Totals{}}; }

    template <class Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }
    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }

    friend bool operator==(const ReportPDFBlockKind&, const ReportPDFBlockKind&) = default;
};

}  // namespace quib
