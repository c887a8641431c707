#pragma once
// Text for JSON outputs: string literals, and CJsonText, which writes one JSON value
// compactly (no spaces or line ends) with the commas between members and elements put
// in for the caller.
#include <concepts>
#include <string>
#include <string_view>
#include <vector>

// JSON string literal with the necessary escapes; whole UTF-8 characters pass through
// and any other byte of 0x80 and above becomes \ufffd (the replacement character).
std::string JsonQuote(const std::string& text);

// One JSON value built front to back. Inside an object, Key names the member whose
// value the next call writes; inside an array, each value call adds an element.
// Numbers come as text the caller has formatted (a printf precision, say), so every
// output keeps exactly the digits it chose. Calls must nest properly: every Begin has
// its End, and a Key is followed by exactly one value.
class CJsonText {
public:
    CJsonText& BeginObject();
    CJsonText& EndObject();
    CJsonText& BeginArray();
    CJsonText& EndArray();
    CJsonText& Key(std::string_view name);

    CJsonText& String(const std::string& text);  // quoted and escaped as JsonQuote does
    CJsonText& Number(std::string_view digits);  // written as given
    template <std::integral Integer>
    CJsonText& Number(Integer value) {
        return Number(std::to_string(value));
    }
    // A number with `decimals` digits after the point (0 .. 17), as printf's "%.*f"
    // writes it.
    CJsonText& Fixed(double value, int decimals);
    CJsonText& Null();

    // What has been written so far.
    const std::string& Text() const { return m_text; }

private:
    // The comma before a member or element that is not its container's first.
    void Separate();
    // Before any value: a member's value follows its key; an element is separated.
    void BeforeValue();

    std::string m_text;
    std::vector<bool> m_hasElement;  // per open object or array, innermost last
    bool m_afterKey = false;         // a Key was written and awaits its value
};
