#pragma once

#include <string>

// MD5 of a card password as 32 lower-case hexadecimal digits, the form the card
// stores. Passwords are taken one byte per character; a character of code 256 or
// more cannot be taken that way and gives an error text, which never equals a
// stored digest.
class Cmd5Capi {
public:
    Cmd5Capi() = default;
    explicit Cmd5Capi(const std::u16string& text) { Digest(text); }
    virtual ~Cmd5Capi() = default;

    // MD5 of the text's characters, one byte each.
    const std::string& Digest(const std::u16string& text);
    // Digest of a UTF-8 text, taken as its characters; invalid UTF-8 gives an error text.
    const std::string& DigestUtf8(const std::string& utf8);
    // MD5 over as many bytes of the UTF-16LE text as it has characters.
    const std::string& DigestBuffer(const std::u16string& text);

    const std::string& Result() const { return m_result; }
    // True when the result is a digest and not an error text.
    bool IsDigest() const { return m_result.size() == 32 && m_ok; }

private:
    const std::string& DigestBytes(const unsigned char* bytes, size_t count);

    std::string m_result;
    bool m_ok = false;
};
