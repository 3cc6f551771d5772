#include "read/archive_index.h"

#include <cstdio>
#include <cstring>

#include "read/url.h"

namespace {

// The first lines of the two versions read (the second written).
constexpr const char* MAGIC_V1 = "tinytar-index 1";
constexpr const char* MAGIC_V2 = "tinytar-index 2";
// Compressions an index names, by their compression_name().
constexpr Compression KNOWN[] = {Compression::none, Compression::gzip, Compression::bzip2,
                                 Compression::xz,   Compression::zstd, Compression::lz4,
                                 Compression::lzip, Compression::lzma, Compression::compress};
// The longest gzip window kept, deflated (32 KiB of window never deflate to much more).
constexpr int64_t WINDOW_MAX = 64 * 1024;
// The farthest a window may lie after the head (far beyond any index read).
constexpr int64_t INDEX_WINDOWS_MAX = int64_t{1} << 40;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads a decimal number (a '-' first allowed) up to a blank or the end: false otherwise.
bool to_number(const std::string& word, int64_t* value) {
    std::size_t i = 0;
    const bool negative = !word.empty() && word[0] == '-';
    if (negative) i = 1;
    if (i == word.size()) return false;
    int64_t n = 0;
    for (; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9' || n > (INT64_MAX - 9) / 10) return false;
        n = n * 10 + (word[i] - '0');
    }
    *value = negative ? -n : n;
    return true;
}

std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t end = line.find(' ', start);
        if (end == std::string::npos) end = line.size();
        words.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

std::string number(int64_t value) {
    return std::to_string(value);
}

}  // namespace

std::string escape_index_text(const std::string& text) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte == '%' || byte == 127) {
            out += '%';
            out += HEX[byte >> 4];
            out += HEX[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

bool unescape_index_text(const std::string& text, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *out += text[i];
            continue;
        }
        const int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
        if (high < 0 || low < 0) return false;
        *out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

bool may_begin_archive_index(const std::string& text) {
    for (const char* line : {MAGIC_V1, MAGIC_V2}) {
        const std::string magic = std::string(line) + "\n";
        const std::size_t count = text.size() < magic.size() ? text.size() : magic.size();
        if (text.compare(0, count, magic, 0, count) == 0) return true;
    }
    return false;
}

int64_t archive_index_head_length(const std::string& first) {
    const std::string v1 = std::string(MAGIC_V1) + "\n";
    const std::string v2 = std::string(MAGIC_V2) + "\nhead ";
    if (first.compare(0, v1.size(), v1) == 0) return 0;
    if (first.compare(0, v2.size(), v2) != 0) return -1;
    const std::size_t newline = first.find('\n', v2.size());
    int64_t length = 0;
    if (newline == std::string::npos ||
        !to_number(first.substr(v2.size(), newline - v2.size()), &length) ||
        length <= static_cast<int64_t>(newline)) {
        return -1;
    }
    return length;
}

std::string format_archive_index(const ArchiveIndex& index) {
    std::string text;
    text += "size " + number(index.size) + "\n";
    if (index.has_time) {
        char nsec[16];
        std::snprintf(nsec, sizeof nsec, "%09u", static_cast<unsigned>(index.time_nsec));
        text += "time " + number(index.time) + "." + nsec + "\n";
    }
    if (!index.etag.empty()) text += "etag " + escape_index_text(index.etag) + "\n";
    if (!index.last_modified.empty()) {
        text += "last-modified " + escape_index_text(index.last_modified) + "\n";
    }
    text += std::string("compression ") + compression_name(index.compression) + "\n";
    // The windows go after the head, in the checkpoints' order.
    std::string windows;
    for (const IndexCheckpoint& point : index.checkpoints) {
        const int64_t at = point.window.empty() ? 0 : static_cast<int64_t>(windows.size());
        text += "checkpoint " + number(point.out) + " " + number(point.in) + " " +
                number(point.bits) + " " + number(at) + " " +
                number(static_cast<int64_t>(point.window.size())) + "\n";
        windows += point.window;
    }
    for (const IndexEntry& entry : index.entries) {
        text += "entry " + number(entry.header) + " " + number(entry.data) + " " +
                number(entry.size) + " " + number(entry.end) + " " +
                escape_index_text(std::string(1, entry.type)) + " " + escape_index_text(entry.name);
        if (!entry.link.empty()) text += " " + escape_index_text(entry.link);
        text += "\n";
    }
    text += "end\n";
    // The head line counts itself: the length whose digits make it come out right.
    const std::string magic = std::string(MAGIC_V2) + "\nhead ";
    const int64_t base = static_cast<int64_t>(magic.size() + 1 + text.size());
    int64_t length = base + 1;
    while (static_cast<int64_t>(number(length).size()) != length - base) {
        ++length;
    }
    return magic + number(length) + "\n" + text + windows;
}

bool parse_archive_index(const std::string& text, ArchiveIndex* index) {
    *index = ArchiveIndex{};
    std::size_t at = 0;
    bool first = true;
    bool ended = false;
    bool has_compression = false;
    int version = 0;
    int64_t head = -1;  // version 2: the head's length, from its second line
    while (at < text.size() && !ended) {
        const std::size_t newline = text.find('\n', at);
        if (newline == std::string::npos) return false;
        const std::string line = text.substr(at, newline - at);
        at = newline + 1;
        if (first) {
            version = line == MAGIC_V1 ? 1 : line == MAGIC_V2 ? 2 : 0;
            if (version == 0) return false;
            first = false;
            if (version == 2) {
                head = archive_index_head_length(text);
                if (head < 0 || text.find('\n', at) == std::string::npos) return false;
                at = text.find('\n', at) + 1;
            }
            continue;
        }
        const std::vector<std::string> words = split_words(line);
        const std::string& key = words[0];
        if (key == "end" && words.size() == 1) {
            ended = true;
        } else if (key == "size" && words.size() == 2) {
            if (!to_number(words[1], &index->size)) return false;
        } else if (key == "time" && words.size() == 2) {
            const std::size_t dot = words[1].find('.');
            int64_t nsec = 0;
            if (dot == std::string::npos || !to_number(words[1].substr(0, dot), &index->time) ||
                !to_number(words[1].substr(dot + 1), &nsec) || nsec < 0 || nsec > 999999999) {
                return false;
            }
            index->has_time = true;
            index->time_nsec = static_cast<uint32_t>(nsec);
        } else if (key == "etag" && words.size() == 2) {
            if (!unescape_index_text(words[1], &index->etag)) return false;
        } else if (key == "last-modified" && words.size() == 2) {
            if (!unescape_index_text(words[1], &index->last_modified)) return false;
        } else if (key == "compression" && words.size() == 2) {
            for (const Compression known : KNOWN) {
                if (words[1] == compression_name(known)) {
                    index->compression = known;
                    has_compression = true;
                }
            }
            if (!has_compression) return false;
        } else if (key == "checkpoint" && words.size() == (version == 1 ? 5u : 6u)) {
            IndexCheckpoint point;
            int64_t bits = 0;
            int64_t length = 0;
            int64_t window_at = 0;
            if (!to_number(words[1], &point.out) || !to_number(words[2], &point.in) ||
                !to_number(words[3], &bits) || !to_number(words.back(), &length) || bits < 0 ||
                bits > 7 || length < 0 || length > WINDOW_MAX || point.out < 0 || point.in < 0 ||
                (version == 2 && (!to_number(words[4], &window_at) || window_at < 0 ||
                                  window_at > INDEX_WINDOWS_MAX))) {
                return false;
            }
            point.bits = static_cast<int>(bits);
            if (length > 0 && version == 1) {
                const auto count = static_cast<std::size_t>(length);
                if (text.size() - at < count + 1 || text[at + count] != '\n') return false;
                point.window = text.substr(at, count);
                at += count + 1;
            } else if (length > 0) {
                point.window_at = window_at;
                point.window_size = length;
                // The window lies within the bytes given: taken now.
                const int64_t from = head + window_at;
                if (from + length <= static_cast<int64_t>(text.size())) {
                    point.window = text.substr(static_cast<std::size_t>(from),
                                               static_cast<std::size_t>(length));
                }
            }
            if (!index->checkpoints.empty() && point.out <= index->checkpoints.back().out) {
                return false;
            }
            index->checkpoints.push_back(std::move(point));
        } else if (key == "entry" && (words.size() == 7 || words.size() == 8)) {
            IndexEntry entry;
            std::string type;
            if (!to_number(words[1], &entry.header) || !to_number(words[2], &entry.data) ||
                !to_number(words[3], &entry.size) || !to_number(words[4], &entry.end) ||
                !unescape_index_text(words[5], &type) || type.size() != 1 ||
                !unescape_index_text(words[6], &entry.name) ||
                (words.size() == 8 && !unescape_index_text(words[7], &entry.link))) {
                return false;
            }
            entry.type = type[0];
            // A global header is listed before the entry whose header blocks hold it.
            const int64_t last = index->entries.empty() ? 0 : index->entries.back().header;
            if (entry.header < last || entry.data < entry.header || entry.size < 0 ||
                entry.end < entry.data) {
                return false;
            }
            index->entries.push_back(std::move(entry));
        } else {
            return false;
        }
    }
    // A fresh start at 0 is where every stream begins.
    if (!ended || (version == 2 && static_cast<int64_t>(at) != head) || !has_compression ||
        index->checkpoints.empty() || index->checkpoints[0].out != 0) {
        return false;
    }
    return true;
}

bool parse_http_date(const std::string& text, int64_t* seconds) {
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char weekday[4] = {};
    char month_name[4] = {};
    int day = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    char zone[4] = {};
    if (std::sscanf(text.c_str(), "%3s, %d %3s %d %d:%d:%d %3s", weekday, &day, month_name, &year,
                    &hour, &minute, &second, zone) != 8 ||
        std::strcmp(zone, "GMT") != 0 || weekday[3] != '\0' || std::strlen(weekday) != 3 ||
        text.size() != 29) {
        return false;
    }
    int month = -1;
    for (int m = 0; m < 12; ++m) {
        if (std::strcmp(month_name, MONTHS[m]) == 0) month = m + 1;
    }
    if (month < 0 || day < 1 || day > 31 || year < 1970 || hour > 23 || minute > 59 ||
        second > 60) {
        return false;
    }
    // Days from the civil date (the proleptic Gregorian calendar), as in H. Hinnant's method.
    const int y = month <= 2 ? year - 1 : year;
    const int era = y / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = static_cast<int64_t>(era) * 146097 + doe - 719468;
    *seconds = days * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}

std::string default_index_name(const std::string& archive) {
    if (url_scheme(archive.c_str()) == UrlScheme::none) return archive + ".index";
    std::string path = archive;
    const std::size_t cut = path.find_first_of("?#", path.find("//") + 2);
    if (cut != std::string::npos) path.erase(cut);
    const std::size_t slash = path.find_last_of('/');
    const std::string last = slash == std::string::npos ? "" : path.substr(slash + 1);
    // The host alone, or a path that ends in '/', names no file.
    if (last.empty() || path.find('/', path.find("//") + 2) == std::string::npos) {
        return "archive.index";
    }
    return last + ".index";
}

std::string remote_index_url(const std::string& archive) {
    const std::size_t cut = archive.find_first_of("?#", archive.find("//") + 2);
    if (cut == std::string::npos) return archive + ".index";
    return archive.substr(0, cut) + ".index" + archive.substr(cut);
}

const IndexCheckpoint& checkpoint_before(const ArchiveIndex& index, int64_t out) {
    std::size_t low = 0;
    std::size_t high = index.checkpoints.size();
    // The first is at 0: the answer lies in [low, high).
    while (high - low > 1) {
        const std::size_t mid = low + (high - low) / 2;
        if (index.checkpoints[mid].out <= out) {
            low = mid;
        } else {
            high = mid;
        }
    }
    return index.checkpoints[low];
}
