#pragma once

// Text written into a QByteArray through a pointer: a room check a piece
// in place of QByteArray's own per append. What the trend history's JSON
// and CSV are written with (Qt Core only: varen-cli writes its CSV and
// JSON lines with it too).

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

class TrendText {
public:
    explicit TrendText(QByteArray& buf)
        : buf_(buf)
        , size_(std::size_t(buf.size()))
    {
    }
    ~TrendText() { buf_.resize(int(size_)); }
    TrendText(const TrendText&) = delete;
    TrendText& operator=(const TrendText&) = delete;

    std::size_t size() const { return size_; }
    const char* data() const { return buf_.constData(); }
    void clear() { size_ = 0; }

    void put(char c)
    {
        room(1);
        buf_.data()[size_++] = c;
    }
    void put(const char* s, std::size_t n)
    {
        room(n);
        std::memcpy(buf_.data() + size_, s, n);
        size_ += n;
    }
    template <std::size_t N> void put(const char (&s)[N]) { put(s, N - 1); }
    void put(const QByteArray& s) { put(s.constData(), std::size_t(s.size())); }
    // The shortest text that reads back as the same float.
    void number(float v) { toChars(v); }
    void number(std::int64_t v) { toChars(v); }
    void digits(int v, int width)
    {
        room(std::size_t(width));
        char* p = buf_.data() + size_;
        for (int i = width - 1; i >= 0; --i, v /= 10)
            p[i] = char('0' + v % 10);
        size_ += std::size_t(width);
    }
    // s as a JSON string, in quotes.
    void jsonString(const QString& s)
    {
        static const char hex[] = "0123456789abcdef";
        put('"');
        for (const char c : s.toUtf8()) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                put('\\');
                put(c);
            } else if (u < 0x20) {
                put("\\u00");
                put(hex[u >> 4]);
                put(hex[u & 15]);
            } else {
                put(c);
            }
        }
        put('"');
    }

private:
    template <typename T> void toChars(T v)
    {
        room(32);
        char* p = buf_.data() + size_;
        size_ = std::size_t(std::to_chars(p, p + 32, v).ptr - buf_.data());
    }
    void room(std::size_t n)
    {
        if (std::size_t(buf_.size()) < size_ + n)
            buf_.resize(int(std::max(std::size_t(buf_.size()) * 2, size_ + n + 4096)));
    }

    QByteArray& buf_;
    std::size_t size_;
};
