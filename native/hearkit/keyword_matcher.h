// The phrase table of libhearkit and the mapping from a decoder hypothesis to a
// keyword id. Pure: no decoder, so it is tested on text alone.
#pragma once

#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace hearkit {

struct Template
{
    int id = -1;
    std::string phrase;  // as written in the file
    std::string phones;  // empty: the phrase's words are in the dictionary
    std::string token;   // what the grammar and the hypothesis use for it
};

inline bool isAscii(const std::string &text)
{
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

// Lower case, single spaces, no spaces at either end.
inline std::string normalise(const std::string &text)
{
    std::string out;
    bool space = false;
    for (unsigned char c : text) {
        if (std::isspace(c)) {
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += char(std::tolower(c));
    }
    return out;
}

// Lines "id<TAB>phrase[<TAB>phones]"; '#' starts a comment line. Phrases in other
// scripts than ASCII get a token of their own ("w" + line number), spoken with
// the phones given. False, with the line named, on a malformed line.
inline bool parseTemplates(const std::string &text, std::vector<Template> &out, std::string &error)
{
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::string field;
        std::istringstream cells(line);
        while (std::getline(cells, field, '\t'))
            fields.push_back(field);
        Template t;
        try {
            std::size_t used = 0;
            t.id = std::stoi(fields.at(0), &used);
            if (used != fields[0].size())
                throw std::invalid_argument("id");
        } catch (const std::exception &) {
            error = "line " + std::to_string(number) + ": bad id";
            return false;
        }
        if (fields.size() < 2 || fields.size() > 3 || t.id < 0 || t.id > 23 || normalise(fields[1]).empty()) {
            error = "line " + std::to_string(number) + ": expected id, phrase and optional phones";
            return false;
        }
        t.phrase = fields[1];
        t.phones = fields.size() == 3 ? fields[2] : std::string();
        if (isAscii(t.phrase))
            t.token = normalise(t.phrase);
        else if (!t.phones.empty())
            t.token = "w" + std::to_string(number);
        else {
            error = "line " + std::to_string(number) + ": a phrase outside ASCII needs phones";
            return false;
        }
        out.push_back(t);
    }
    if (out.empty()) {
        error = "no phrases";
        return false;
    }
    return true;
}

// Hypothesis text (the grammar's tokens) to keyword id; -1 when it names none.
class Matcher
{
public:
    explicit Matcher(const std::vector<Template> &templates)
    {
        for (const Template &t : templates)
            m_ids.emplace(t.token, t.id);
    }
    int match(const std::string &hypothesis) const
    {
        const auto it = m_ids.find(normalise(hypothesis));
        return it == m_ids.end() ? -1 : it->second;
    }

private:
    std::map<std::string, int> m_ids;
};

// The grammar that lets the decoder hear exactly one phrase per utterance.
inline std::string grammarOf(const std::vector<Template> &templates)
{
    std::string out = "#JSGF V1.0;\ngrammar kws;\npublic <phrase> = ";
    bool first = true;
    std::map<std::string, bool> seen;
    for (const Template &t : templates) {
        if (seen[t.token])
            continue;
        seen[t.token] = true;
        out += (first ? "" : " | ") + t.token;
        first = false;
    }
    return out + ";\n";
}

} // namespace hearkit
