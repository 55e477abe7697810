/*
 * Turns text into an MD5 digest in hex through OpenSSL. DigestUtf8 decodes to characters and
 * passes them to Digest, which narrows them to bytes for DigestBytes; DigestBuffer goes there
 * directly. Each call overwrites m_result, and the returned reference is to that member, so a
 * later call on the same object changes it.
 */
#include "Cmd5Capi.h"

#include <cstdio>
#include <openssl/evp.h>
#include <vector>

const std::string& Cmd5Capi::Digest(const std::u16string& text) {
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size());
    for (char16_t c : text) {
        if (c > 0xFF) {
            m_ok = false;
            m_result = "Error hashing data";
            return m_result;
        }
        bytes.push_back(static_cast<unsigned char>(c));
    }
    return DigestBytes(bytes.data(), bytes.size());
}

const std::string& Cmd5Capi::DigestUtf8(const std::string& utf8) {
    std::u16string text;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            text.push_back(lead);
            ++i;
        } else if ((lead & 0xE0) == 0xC0 && i + 1 < utf8.size() &&
                   (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
            // C3 A9 gives (3 << 6) | 0x29 = 0xE9, a single byte; the overlong C0 80 gives 0 and is
            // replaced by 0xFFFF so that it fails.
            const unsigned code = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            // Anything above U+00FF has no single byte and fails in Digest alike.
            text.push_back(static_cast<char16_t>(code < 0x80 ? 0xFFFF : code));
            i += 2;
        } else {
            // 0xFFFF is over the one-byte limit, so Digest rejects the whole text.
            text.push_back(0xFFFF);
            break;
        }
    }
    return Digest(text);
}

const std::string& Cmd5Capi::DigestBuffer(const std::u16string& text) {
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<unsigned char>(c & 0xFF));
        bytes.push_back(static_cast<unsigned char>(c >> 8));
    }
    // Keeps the first half: "ab" becomes 61 00 62 00 and only 61 00 is hashed.
    bytes.resize(text.size());
    return DigestBytes(bytes.data(), bytes.size());
}

const std::string& Cmd5Capi::DigestBytes(const unsigned char* bytes, size_t count) {
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes, count, hash, &length, EVP_md5(), nullptr) != 1 || length != 16) {
        m_ok = false;
        m_result = "Error hashing data";
        return m_result;
    }
    // The 33rd byte takes the terminator of the last snprintf.
    char hex[33];
    for (unsigned int i = 0; i < 16; ++i) {
        std::snprintf(hex + 2 * i, 3, "%02x", hash[i]);
    }
    m_ok = true;
    m_result.assign(hex, 32);
    return m_result;
}
