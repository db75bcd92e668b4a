// Turns constant-table data files into a C++ source of tables. Run by the build:
//   const_gen <output.cpp> <data file>...
// A data file holds tables; a table of a later file replaces the records of the one of the same name in an
// earlier file and keeps its declaration (record type, values, record count, ranges and none record). Syntax:
//   # a comment, to the end of the line
//   table <record type> <table name> <values per record> <records>
//                              <records>: how many the table holds, or * for a list of any length; a later
//                              file may leave it out, and its table line repeats the first one's otherwise
//   range <field>[*<N>] <value index> <min> <max>
//                              the integer value at that index (and the N-1 after it) of every record lies
//                              within min and max; the field names it in messages
//   none { value value ... }   the table's none record: what a look-up without an entry answers (zeroed
//                              when a table declares none); a table without records is a placeholder
//   { value value ... }        one record; a record may span lines
//   N*{ ... }                  the record N times
//   N*none                     the none record N times
// A value is an integer, a decimal fraction, N*value (N times), a string literal written as C++ (a u prefix
// makes it wide), null or @<table>.<N>, the address of record N of a table (an array of values elsewhere).
// The output defines, for each table, const <record type> <table name>[] holding the records and then the none
// record, and const unsigned <table name>Count, the number of records; it includes "Const/ConstLocal.h", which
// declares them. On any fault nothing is written and an earlier output is removed, so no build compiles a
// table that failed.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr long ANY_COUNT = -1;

struct Range {
    std::string field;
    unsigned first = 0;
    unsigned values = 1;
    long long min = 0;
    long long max = 0;
};

struct Table {
    std::string type;
    unsigned fields = 0;
    long count = ANY_COUNT;
    std::vector<Range> ranges;
    std::string none = "{}";
    std::vector<std::string> records; // each the initializer of one record
};

struct Parser {
    std::string path;
    std::string text;
    size_t at = 0;
    unsigned line = 1;

    [[noreturn]] void FailAt(unsigned atLine, const std::string& what) {
        std::fprintf(stderr, "%s:%u: %s\n", path.c_str(), atLine, what.c_str());
        std::exit(1);
    }
    [[noreturn]] void Fail(const std::string& what) { FailAt(line, what); }

    void SkipBlanks() {
        while (at < text.size()) {
            char c = text[at];
            if (c == '#') {
                while (at < text.size() && text[at] != '\n')
                    ++at;
            } else if (std::isspace((unsigned char)c) || c == ',') {
                if (c == '\n') ++line;
                ++at;
            } else {
                return;
            }
        }
    }

    // A word, a number, a string literal (with its prefix) or one of the characters { } *.
    std::string Next() {
        SkipBlanks();
        if (at >= text.size()) return "";
        char c = text[at];
        if (c == '{' || c == '}' || c == '*') return std::string(1, text[at++]);
        size_t start = at;
        if (c == '@') ++at;
        if (c == '"' || (c == 'u' && at + 1 < text.size() && text[at + 1] == '"')) {
            at += c == 'u' ? 2 : 1;
            while (at < text.size() && text[at] != '"') {
                if (text[at] == '\n') Fail("string runs past the end of its line");
                at += text[at] == '\\' ? 2 : 1;
            }
            if (at >= text.size()) Fail("unterminated string");
            ++at;
            return text.substr(start, at - start);
        }
        while (at < text.size() &&
               (std::isalnum((unsigned char)text[at]) || text[at] == '_' || text[at] == '-' || text[at] == '.'))
            ++at;
        if (at == start) Fail(std::string("unexpected character '") + c + "'");
        return text.substr(start, at - start);
    }

    // The next token when it stands on the current line, else "" (nothing is consumed then).
    std::string NextOnLine() {
        size_t savedAt = at;
        unsigned savedLine = line;
        std::string token = Next();
        if (line == savedLine) return token;
        at = savedAt;
        line = savedLine;
        return "";
    }

    std::string Peek() {
        size_t savedAt = at;
        unsigned savedLine = line;
        std::string token = Next();
        at = savedAt;
        line = savedLine;
        return token;
    }

    static bool IsInteger(const std::string& token, long long* value = nullptr) {
        if (token.empty()) return false;
        char* end = nullptr;
        long long number = std::strtoll(token.c_str(), &end, 0);
        if (value) *value = number;
        return *end == 0;
    }

    static bool IsNumber(const std::string& token) {
        if (IsInteger(token)) return true;
        // Digits with a fraction or an exponent; not inf or nan, which C++ has no literal for.
        size_t first = !token.empty() && token[0] == '-';
        if (first >= token.size() || !(std::isdigit((unsigned char)token[first]) || token[first] == '.') ||
            token.find_first_of("xX") != std::string::npos)
            return false;
        char* end = nullptr;
        std::strtod(token.c_str(), &end);
        return *end == 0;
    }

    unsigned Count(const std::string& token) {
        if (!IsInteger(token) || token[0] == '-') Fail("bad count '" + token + "'");
        return (unsigned)std::strtoul(token.c_str(), nullptr, 0);
    }

    long long Integer(const std::string& token) {
        long long value = 0;
        if (!IsInteger(token, &value)) Fail("bad number '" + token + "'");
        return value;
    }

    // "@table.N" as C++: the address of the table's record N.
    std::string Address(const std::string& token) {
        size_t dot = token.find('.');
        std::string table = token.substr(1, dot == std::string::npos ? 0 : dot - 1);
        std::string index = dot == std::string::npos ? "" : token.substr(dot + 1);
        bool identifier = !table.empty() && (std::isalpha((unsigned char)table[0]) || table[0] == '_') &&
                          table.find_first_of("-.") == std::string::npos;
        if (!identifier || !IsInteger(index) || index[0] == '-') Fail("bad address '" + token + "'");
        return "&" + table + "[" + index + "]";
    }

    // The values of one record after its '{', checked against the table's ranges; what names the record.
    std::string Record(const std::string& name, const Table& table, const std::string& what) {
        std::vector<std::string> values;
        for (;;) {
            std::string token = Next();
            if (token == "}") break;
            if (token.empty()) Fail("record without its '}'");
            unsigned repeat = 1;
            if (IsInteger(token) && Peek() == "*") {
                Next();
                repeat = Count(token);
                token = Next();
            }
            if (token == "null") token = "nullptr";
            if (token[0] == '@') token = Address(token);
            bool isString = token[0] == '"' || token.rfind("u\"", 0) == 0;
            bool isAddress = token[0] == '&';
            if (!IsNumber(token) && !isString && !isAddress && token != "nullptr") Fail("bad value '" + token + "'");
            values.insert(values.end(), repeat, token);
        }
        if (values.size() != table.fields)
            Fail(name + " " + what + ": " + std::to_string(values.size()) + " values, the table has " +
                 std::to_string(table.fields));
        for (const Range& range : table.ranges) {
            for (unsigned index = range.first; index < range.first + range.values; ++index) {
                long long value = 0;
                std::string field =
                    range.field + (range.values > 1 ? "[" + std::to_string(index - range.first) + "]" : "");
                if (!IsInteger(values[index], &value))
                    Fail(name + " " + what + ": " + field + " is '" + values[index] + "', not an integer");
                if (value < range.min || value > range.max)
                    Fail(name + " " + what + ": " + field + " is " + values[index] + ", outside " +
                         std::to_string(range.min) + " to " + std::to_string(range.max));
            }
        }
        std::string record = "{";
        for (size_t index = 0; index < values.size(); ++index)
            record += (index ? ", " : "") + values[index];
        return record + "}";
    }

    // A table of a file must hold its declared count of records, or none as a placeholder.
    void CheckCount(const std::string& name, const Table& table, unsigned tableLine) {
        if (table.count == ANY_COUNT || table.records.empty() || table.records.size() == (size_t)table.count) return;
        FailAt(tableLine, name + " holds " + std::to_string(table.records.size()) + " records, not " +
                              std::to_string(table.count));
    }

    // The table line after "table": a new table, or a later file's replacement of an earlier one.
    Table* Declare(std::map<std::string, Table>* tables, std::vector<std::string>* order, std::string* name) {
        std::string type = Next();
        *name = Next();
        unsigned fields = Count(Next());
        std::string countToken = NextOnLine();
        long count = ANY_COUNT;
        if (countToken.empty() && !tables->count(*name)) Fail(*name + " declares no record count");
        if (!countToken.empty() && countToken != "*") count = Count(countToken);
        if (!tables->count(*name)) {
            order->push_back(*name);
            (*tables)[*name] = Table{type, fields, count, {}, "{}", {}};
        }
        Table* table = &(*tables)[*name];
        if (table->type != type || table->fields != fields || (!countToken.empty() && table->count != count))
            Fail(*name + " is declared otherwise in an earlier file");
        table->records.clear();
        return table;
    }

    // Ranges belong to a table's first declaration, before its none record and records, which they check.
    void ParseRange(const std::string& name, Table* table) {
        if (table->none != "{}" || !table->records.empty()) Fail(name + ": range after the none record or records");
        Range range;
        range.field = Next();
        if (Peek() == "*") {
            Next();
            range.values = Count(Next());
        }
        range.first = Count(Next());
        range.min = Integer(Next());
        range.max = Integer(Next());
        if (!range.values || range.first + range.values > table->fields)
            Fail(name + ": range " + range.field + " lies outside the record");
        table->ranges.push_back(range);
    }

    void Parse(std::map<std::string, Table>* tables, std::vector<std::string>* order) {
        Table* table = nullptr;
        std::string name;
        unsigned tableLine = 0;
        for (;;) {
            std::string token = Next();
            if (token.empty() || token == "table") {
                if (table) CheckCount(name, *table, tableLine);
                if (token.empty()) return;
                tableLine = line;
                table = Declare(tables, order, &name);
                continue;
            }
            if (!table) Fail("'" + token + "' before any table");
            if (token == "range") {
                ParseRange(name, table);
                continue;
            }
            if (token == "none") {
                if (Next() != "{") Fail("expected none {");
                table->none = Record(name, *table, "none record");
                continue;
            }
            unsigned repeat = 1;
            if (token != "{") {
                repeat = Count(token);
                if (Next() != "*") Fail("expected N*{ or N*none");
                token = Next();
            }
            std::string what = "record " + std::to_string(table->records.size());
            if (token == "none") {
                if (table->none == "{}") Fail(name + " " + what + ": the table declares no none record");
                table->records.insert(table->records.end(), repeat, table->none);
                continue;
            }
            if (token != "{") Fail("expected a record");
            std::string record = Record(name, *table, what);
            table->records.insert(table->records.end(), repeat, record);
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: const_gen <output.cpp> <data file>...\n");
        return 2;
    }
    const std::string output = argv[1];
    std::remove(output.c_str());
    std::map<std::string, Table> tables;
    std::vector<std::string> order;
    for (int index = 2; index < argc; ++index) {
        std::ifstream file(argv[index], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "%s: cannot be read\n", argv[index]);
            return 1;
        }
        std::stringstream text;
        text << file.rdbuf();
        Parser parser{argv[index], text.str()};
        parser.Parse(&tables, &order);
    }
    std::ostringstream out;
    out << "// Generated by tools/ConstGen.cpp from the constant-table data files; do not edit.\n"
        << "#include \"Const/ConstLocal.h\"\n";
    for (const std::string& name : order) {
        const Table& table = tables[name];
        out << "\nconst " << table.type << " " << name << "[] = {\n";
        for (const std::string& record : table.records)
            out << "    " << record << ",\n";
        out << "    " << table.none << ",\n};\nconst unsigned " << name << "Count = " << table.records.size() << ";\n";
    }
    // Written whole under another name first, so a failed write never leaves a partial source.
    const std::string partial = output + ".partial";
    {
        std::ofstream written(partial, std::ios::binary);
        written << out.str();
        if (!written.flush()) {
            std::fprintf(stderr, "%s: cannot be written\n", partial.c_str());
            std::remove(partial.c_str());
            return 1;
        }
    }
    if (std::rename(partial.c_str(), output.c_str())) {
        std::fprintf(stderr, "%s: cannot be written\n", output.c_str());
        std::remove(partial.c_str());
        return 1;
    }
    return 0;
}
