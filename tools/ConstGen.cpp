// Turns constant-table data files into a C++ source of tables. Run by the build:
//   const_gen <output.cpp> <data file>...
// A data file holds tables; a table of a later file replaces the one of the same name in an earlier file. Syntax:
//   # a comment, to the end of the line
//   table <record type> <table name> <values per record>
//   { value value ... }        one record; a record may span lines
//   N*{ ... }                  the record N times
// A value is an integer, N*integer (N times), a string literal written as C++ (a u prefix makes it wide) or null.
// The output defines, for each table, const <record type> <table name>[] and const unsigned <table name>Count,
// and includes "Const/ConstLocal.h", which declares them.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Table {
    std::string type;
    unsigned fields = 0;
    std::vector<std::string> records; // each the initializer of one record
};

struct Parser {
    std::string path;
    std::string text;
    size_t at = 0;
    unsigned line = 1;

    [[noreturn]] void Fail(const std::string& what) {
        std::fprintf(stderr, "%s:%u: %s\n", path.c_str(), line, what.c_str());
        std::exit(1);
    }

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
        while (at < text.size() && (std::isalnum((unsigned char)text[at]) || text[at] == '_' || text[at] == '-'))
            ++at;
        if (at == start) Fail(std::string("unexpected character '") + c + "'");
        return text.substr(start, at - start);
    }

    std::string Peek() {
        size_t savedAt = at;
        unsigned savedLine = line;
        std::string token = Next();
        at = savedAt;
        line = savedLine;
        return token;
    }

    static bool IsNumber(const std::string& token) {
        if (token.empty()) return false;
        char* end = nullptr;
        std::strtoll(token.c_str(), &end, 0);
        return *end == 0;
    }

    unsigned Count(const std::string& token) {
        if (!IsNumber(token) || token[0] == '-') Fail("bad count '" + token + "'");
        return (unsigned)std::strtoul(token.c_str(), nullptr, 0);
    }

    // The values of one record after its '{'.
    std::string Record(unsigned fields) {
        std::vector<std::string> values;
        for (;;) {
            std::string token = Next();
            if (token == "}") break;
            if (token.empty()) Fail("record without its '}'");
            unsigned repeat = 1;
            if (IsNumber(token) && Peek() == "*") {
                Next();
                repeat = Count(token);
                token = Next();
            }
            if (token == "null") token = "nullptr";
            bool isString = token[0] == '"' || token.rfind("u\"", 0) == 0;
            if (!IsNumber(token) && !isString && token != "nullptr") Fail("bad value '" + token + "'");
            values.insert(values.end(), repeat, token);
        }
        if (values.size() != fields)
            Fail("record of " + std::to_string(values.size()) + " values, the table has " + std::to_string(fields));
        std::string record = "{";
        for (size_t index = 0; index < values.size(); ++index)
            record += (index ? ", " : "") + values[index];
        return record + "}";
    }

    void Parse(std::map<std::string, Table>* tables, std::vector<std::string>* order) {
        Table* table = nullptr;
        for (;;) {
            std::string token = Next();
            if (token.empty()) return;
            if (token == "table") {
                std::string type = Next();
                std::string name = Next();
                unsigned fields = Count(Next());
                if (!tables->count(name)) order->push_back(name);
                table = &(*tables)[name];
                *table = Table{type, fields, {}};
                continue;
            }
            if (!table) Fail("record before any table");
            unsigned repeat = 1;
            if (token != "{") {
                repeat = Count(token);
                if (Next() != "*" || Next() != "{") Fail("expected N*{");
            }
            std::string record = Record(table->fields);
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
        if (table.records.empty()) {
            std::fprintf(stderr, "table %s has no record\n", name.c_str());
            return 1;
        }
        out << "\nconst " << table.type << " " << name << "[] = {\n";
        for (const std::string& record : table.records)
            out << "    " << record << ",\n";
        out << "};\nconst unsigned " << name << "Count = " << table.records.size() << ";\n";
    }
    std::ofstream output(argv[1], std::ios::binary);
    output << out.str();
    return output ? 0 : 1;
}
