/*
 * Measures nesting on the raw text in one pass and hands only text within the limit to the parser,
 * so a refused document costs no tree.
 */
#include "common/json_depth.h"

namespace kestivo {

JsonTooDeep::JsonTooDeep()
    : std::runtime_error("JSON nested too deeply")
{ }

bool jsonNestsDeeperThan(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is passed over, so an escaped quote does not end the
            // string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // With limit 2, "[[[" stops at the third bracket, while "[][[]]" peaks at 2 and
            // passes.
            if (++depth > limit)
                return true;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

Json parseJsonBounded(std::string_view text, int limit)
{
    if (jsonNestsDeeperThan(text, limit))
        throw JsonTooDeep();
    return Json::parse(text);
}

} // namespace kestivo
