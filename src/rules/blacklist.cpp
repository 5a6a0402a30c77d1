#include "rules/blacklist.h"

#include "base/atomicfile.h"
#include "base/datafolder.h"
#include "base/number.h"
#include "rules/textmatch.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>
#include <unistd.h>

namespace veltrane {

namespace {

// Windows-1252 from 0x80 to 0x9F; the five bytes it leaves undefined stand for themselves.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool isAscii(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The text of 8-bit bytes: UTF-8 when they are valid UTF-8, else Windows-1252.
void decode8Bit(std::string_view bytes, std::u16string& out) {
    if (isAscii(bytes)) {
        out.assign(bytes.begin(), bytes.end());
        return;
    }
    out.resize(bytes.size() + 1);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    if (bytes.size() < static_cast<size_t>(INT32_MAX)) {
        u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, bytes.data(),
                      static_cast<int32_t>(bytes.size()), &status);
        if (U_SUCCESS(status)) {
            out.resize(static_cast<size_t>(length));
            return;
        }
    }
    out.resize(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        out[i] = (byte >= 0x80 && byte < 0xA0) ? Cp1252High[byte - 0x80] : static_cast<char16_t>(byte);
    }
}

QString decodeLine(std::string_view bytes) {
    std::u16string text;
    decode8Bit(bytes, text);
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// How many UTF-16 units the first `count` characters of the text take.
size_t unitsOfCharacters(const std::u16string& text, size_t count) {
    size_t units = 0;
    for (size_t characters = 0; characters < count && units < text.size(); ++characters)
        units += (U16_IS_LEAD(text[units]) && units + 1 < text.size() && U16_IS_TRAIL(text[units + 1])) ? 2 : 1;
    return units;
}

uint64_t headOf(const char* key, uint32_t length) {
    uint64_t head = 0;
    for (uint32_t i = 0; i < 8; ++i)
        head = (head << 8) | (i < length ? static_cast<unsigned char>(key[i]) : 0u);
    return head;
}

// Cuts a file's text at its line breaks (CR LF, LF or CR). As a list reads a file, a break at the
// very end ends the last line; as an editor shows it, it starts an empty one.
enum class FinalBreak { EndsLine, StartsLine };

template <typename Visit>
void forEachFileLine(std::string_view text, FinalBreak finalBreak, Visit visit) {
    size_t start = 0;
    const size_t size = text.size();
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n')
            continue;
        visit(text.substr(start, i - start));
        if (c == '\r' && i + 1 < size && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < size || finalBreak == FinalBreak::StartsLine)
        visit(text.substr(start));
}

// Cuts an editor's text at its line breaks; n breaks give n + 1 lines, the last one possibly empty.
QStringList editorLines(const QString& text) {
    QString normal = text;
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normal.replace(QChar('\r'), QChar('\n'));
    return normal.split(QChar('\n'));
}

bool isNumericAddress(std::string_view line) {
    const size_t at = line.find('@');
    if (at == std::string_view::npos)
        return false;
    const std::string_view local = line.substr(0, at);
    return CountNumeric(local) == local.size();
}

} // namespace

// The comparison of the regional settings: ICU's collator for the locale, at the strength that
// distinguishes accents but not case, as Qt's collator sets it up; the "C" locale compares case-folded
// code points. Comparisons go through sort keys, made once per entry.
class lbKnown::Collator {
public:
    Collator() {
        const QLocale locale;
        if (locale.language() == QLocale::C)
            return;
        const std::string name = locale.bcp47Name().replace('-', '_').toStdString();
        name_ = name;
        collator_ = open(name, true);
        // ASCII text needs no normalization, and its keys come out the same without it, faster.
        asciiCollator_ = open(name, false);
        if (!collator_ || !asciiCollator_) {
            close();
            return;
        }
    }
    ~Collator() { close(); }
    Collator(const Collator&) = delete;
    Collator& operator=(const Collator&) = delete;

    // Appends the sort key of the first `units` UTF-16 units of the text; returns its length.
    uint32_t appendKey(const std::u16string& text, size_t units, std::string& out) {
        // Beyond this an entry is surely no address; its tail no longer changes its place.
        constexpr size_t MaxUnits = 1 << 20;
        units = std::min(units, MaxUnits);
        if (!collator_)
            return appendFoldedKey(text, units, out);
        const bool ascii = std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(units),
                                       [](char16_t c) { return c < 0x80; });
        const UCollator* collator = ascii ? asciiCollator_ : collator_;
        if (buffer_.size() < units * 4 + 64)
            buffer_.resize(units * 4 + 64);
        int32_t length = ucol_getSortKey(collator, text.data(), static_cast<int32_t>(units), buffer_.data(),
                                         static_cast<int32_t>(buffer_.size()));
        if (length > static_cast<int32_t>(buffer_.size())) {
            buffer_.resize(static_cast<size_t>(length));
            length = ucol_getSortKey(collator, text.data(), static_cast<int32_t>(units), buffer_.data(),
                                     static_cast<int32_t>(buffer_.size()));
        }
        out.append(reinterpret_cast<const char*>(buffer_.data()), static_cast<size_t>(length));
        return static_cast<uint32_t>(length);
    }

    // Names the order the keys give: a list sorted under another name is in another order.
    std::string identity() const {
        std::string id = "order 1, significant " + std::to_string(Significant) + ", ";
        if (!collator_)
            return id + "case-folded code points";
        id += name_;
        for (const UCollator* collator : {collator_, asciiCollator_}) {
            UVersionInfo version{};
            ucol_getVersion(collator, version);
            for (uint8_t part : version)
                id += "." + std::to_string(part);
        }
        return id;
    }

    // The order of the first `unitsA` and `unitsB` units of two strings, as their sort keys give it,
    // without making them.
    int compare(const std::u16string& a, size_t unitsA, const std::u16string& b, size_t unitsB) {
        if (!collator_) {
            std::string keyA, keyB;
            appendFoldedKey(a, unitsA, keyA);
            appendFoldedKey(b, unitsB, keyB);
            return keyA.compare(keyB);
        }
        constexpr size_t MaxUnits = 1 << 20;
        return ucol_strcoll(collator_, a.data(), static_cast<int32_t>(std::min(unitsA, MaxUnits)), b.data(),
                            static_cast<int32_t>(std::min(unitsB, MaxUnits)));
    }

private:
    static UCollator* open(const std::string& name, bool normalize) {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* collator = ucol_open(name.c_str(), &status);
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            collator = ucol_open("", &status);
        }
        if (U_FAILURE(status))
            return nullptr;
        ucol_setAttribute(collator, UCOL_NORMALIZATION_MODE, normalize ? UCOL_ON : UCOL_OFF, &status);
        ucol_setAttribute(collator, UCOL_STRENGTH, UCOL_SECONDARY, &status);
        ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
        ucol_setAttribute(collator, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
        if (U_FAILURE(status)) {
            ucol_close(collator);
            return nullptr;
        }
        return collator;
    }
    void close() {
        if (collator_)
            ucol_close(collator_);
        if (asciiCollator_)
            ucol_close(asciiCollator_);
        collator_ = asciiCollator_ = nullptr;
    }

    static uint32_t appendFoldedKey(const std::u16string& text, size_t units, std::string& out) {
        const size_t before = out.size();
        for (size_t i = 0; i < units;) {
            UChar32 c;
            U16_NEXT(text.data(), i, units, c);
            const UChar32 folded = u_foldCase(c, U_FOLD_CASE_DEFAULT);
            out += static_cast<char>((folded >> 16) & 0xff);
            out += static_cast<char>((folded >> 8) & 0xff);
            out += static_cast<char>(folded & 0xff);
        }
        return static_cast<uint32_t>(out.size() - before);
    }

    std::string name_;
    UCollator* collator_ = nullptr;
    UCollator* asciiCollator_ = nullptr;
    std::vector<uint8_t> buffer_;
};

namespace {

// A checksum of the image's records: it is no defence against tampering, only against damage.
uint64_t checksum(const char* data, size_t size, uint64_t seed) {
    constexpr uint64_t P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full;
    uint64_t lanes[4] = {seed + P1, seed ^ P2, seed - P1, ~seed};
    size_t i = 0;
    for (; i + 32 <= size; i += 32)
        for (size_t lane = 0; lane < 4; ++lane) {
            uint64_t word;
            std::memcpy(&word, data + i + lane * 8, 8);
            lanes[lane] = std::rotl(lanes[lane] + word * P2, 31) * P1;
        }
    uint64_t hash = std::rotl(lanes[0], 1) + std::rotl(lanes[1], 7) + std::rotl(lanes[2], 12) + std::rotl(lanes[3], 18);
    for (; i < size; ++i)
        hash = (hash ^ static_cast<unsigned char>(data[i])) * P1;
    hash ^= size;
    hash ^= hash >> 33;
    hash *= P2;
    hash ^= hash >> 29;
    return hash;
}

// The image: this header, the records in the list's order, then the strings: the file's bytes and a
// line break after them.
struct ImageHeader {
    char magic[8];
    uint32_t recordBytes;
    uint32_t reserved;
    uint64_t count;
    uint64_t textBytes;
    uint64_t order;    // checksum of the order's name
    uint64_t checksum; // of the header up to here and the records
};
constexpr char ImageMagic[8] = {'V', 'l', 'B', 'l', 'k', 'I', 'm', '1'};

} // namespace

// A file mapped read-only for the life of the object.
class lbKnown::Image {
public:
    explicit Image(const QString& path) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat info {};
        if (fstat(fd, &info) == 0 && info.st_size > 0) {
            void* mapped = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
            if (mapped != MAP_FAILED) {
                data_ = static_cast<const char*>(mapped);
                size_ = static_cast<size_t>(info.st_size);
            }
        }
        ::close(fd);
    }
    ~Image() {
        if (data_)
            munmap(const_cast<char*>(data_), size_);
    }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    const char* data() const { return data_; }
    size_t size() const { return size_; }

private:
    const char* data_ = nullptr;
    size_t size_ = 0;
};

lbKnown::lbKnown() : collator_(std::make_unique<Collator>()) {}

lbKnown::~lbKnown() {
    settle();
}

void lbKnown::settle() const {
    if (!loading_.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(loaderLock_);
    if (loader_.joinable())
        loader_.join();
    loading_.store(false, std::memory_order_release);
}

void lbKnown::useOwned() {
    image_.reset();
    text_ = texts_.data();
    textSize_ = texts_.size();
    entries_ = records_.data();
    count_ = records_.size();
}

void lbKnown::own() {
    if (!image_)
        return;
    texts_.assign(text_, textSize_);
    records_.assign(entries_, entries_ + count_);
    useOwned();
}

void lbKnown::clear() {
    settle();
    // Given back, not only emptied: a list loaded again may be far smaller.
    std::string().swap(texts_);
    std::vector<Record>().swap(records_);
    useOwned();
}

std::string_view lbKnown::textAt(uint32_t offset) const {
    const char* begin = text_ + offset;
    const char* end = begin;
    while (*end != '\r' && *end != '\n') // every entry is followed by its line break
        ++end;
    return std::string_view(begin, static_cast<size_t>(end - begin));
}

std::string_view lbKnown::keyOf(std::string_view text, bool significantOnly) const {
    thread_local std::u16string decoded;
    thread_local std::string key;
    decode8Bit(text, decoded);
    key.clear();
    const size_t units = significantOnly ? unitsOfCharacters(decoded, Significant) : decoded.size();
    const uint32_t length = collator_->appendKey(decoded, units, key);
    return std::string_view(key.data(), length);
}

// The search compares a text with the first Significant characters of each entry, so the entries
// are ordered by those first (else an entry that a long one's tail put out of their order could
// not be found), and entries whose first characters compare equal by the whole of them.
lbKnown::SortKeys lbKnown::sortKeysOf(uint32_t offset) const {
    const std::string_view text = textAt(offset);
    SortKeys keys;
    keys.significant = keyOf(text, true);
    // Fewer bytes than characters to cut: the whole key is the same.
    if (text.size() > Significant)
        keys.whole = keyOf(text, false);
    else
        keys.whole = keys.significant;
    return keys;
}

uint64_t lbKnown::headAt(uint32_t offset) const {
    const std::string_view key = keyOf(textAt(offset), true);
    return headOf(key.data(), static_cast<uint32_t>(key.size()));
}

// Entries that compare equal stay in the order they were added, which is the order of their strings.
bool lbKnown::less(const Record& a, const Record& b) const {
    if (a.head() != b.head())
        return a.head() < b.head();
    if (a.offset == b.offset)
        return false;
    const SortKeys keysA = sortKeysOf(a.offset);
    const SortKeys keysB = sortKeysOf(b.offset);
    if (keysA != keysB)
        return keysA < keysB;
    return a.offset < b.offset;
}

void lbKnown::index() {
    text_ = texts_.data(); // the heads are read through the views
    textSize_ = texts_.size();
    for (Record& record : records_)
        record.setHead(headAt(record.offset));
    // By the heads first, which decide most places; then each run of equal heads by whole keys,
    // made once for each entry of the run and dropped after it.
    std::sort(records_.begin(), records_.end(), [](const Record& a, const Record& b) {
        return a.head() != b.head() ? a.head() < b.head() : a.offset < b.offset;
    });
    std::vector<std::pair<SortKeys, uint32_t>> run;
    for (size_t first = 0; first < records_.size();) {
        size_t last = first + 1;
        while (last < records_.size() && records_[last].head() == records_[first].head())
            ++last;
        if (last - first > 1) {
            run.clear();
            for (size_t i = first; i < last; ++i)
                run.emplace_back(sortKeysOf(records_[i].offset), records_[i].offset);
            std::sort(run.begin(), run.end()); // equal keys: in the order of their strings
            for (size_t i = first; i < last; ++i)
                records_[i].offset = run[i - first].second;
        }
        first = last;
    }
    useOwned();
}

template <typename Texts, typename Record>
static std::string joinedTexts(const Texts& texts, std::vector<Record>& records) {
    size_t bytes = 0;
    for (const auto& text : texts)
        bytes += text.size() + 1;
    std::string joined;
    joined.reserve(bytes);
    records.reserve(texts.size());
    for (const auto& text : texts) {
        records.push_back(Record{0, 0, static_cast<uint32_t>(joined.size())});
        // An entry ends at its first line break; what a caller put after one is not part of it.
        joined.append(std::string_view(text).substr(0, std::string_view(text).find_first_of("\r\n")));
        joined += '\n';
    }
    return joined;
}

void lbKnown::assign(const std::vector<std::string>& entries) {
    clear();
    texts_ = joinedTexts(entries, records_);
    index();
}

void lbKnown::assign(std::span<const std::string_view> entries) {
    clear();
    texts_ = joinedTexts(entries, records_);
    index();
}

void lbKnown::add(std::string_view text) {
    settle();
    own();
    text = text.substr(0, text.find_first_of("\r\n"));
    const auto offset = static_cast<uint32_t>(texts_.size());
    texts_.append(text);
    texts_ += '\n';
    text_ = texts_.data();
    textSize_ = texts_.size();
    Record added{0, 0, offset};
    added.setHead(headAt(offset));
    const auto place = std::upper_bound(records_.begin(), records_.end(), added,
                                        [this](const Record& a, const Record& b) { return less(a, b); });
    records_.insert(place, added);
    useOwned();
}

namespace {

// What the machine has free for a list, from the kernel's estimate; no limit where there is none.
size_t availableMemory() {
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly))
        return SIZE_MAX;
    for (QByteArray line = meminfo.readLine(); !line.isEmpty(); line = meminfo.readLine()) {
        if (!line.startsWith("MemAvailable:"))
            continue;
        const QByteArray kilobytes = line.mid(13).trimmed().split(' ').value(0);
        const auto value = parseDigits<size_t>(std::string_view(kilobytes.constData(), kilobytes.size()));
        return value ? *value * 1024 : SIZE_MAX;
    }
    return SIZE_MAX;
}

std::string megabytes(size_t bytes) {
    return std::to_string((bytes + 1024 * 1024 - 1) / (1024 * 1024)) + " MB";
}

} // namespace

Status lbKnown::readFile(const QString& path, std::optional<size_t> memoryLimit) {
    clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Status::failure("Cannot read the known spammer blacklist " + path.toStdString());
    const size_t limit = std::min(memoryLimit.value_or(availableMemory()), size_t{UINT32_MAX});
    const auto size = static_cast<size_t>(std::max<qint64>(file.size(), 0));
    auto tooLarge = [&path, limit](size_t need) {
        return Status::failure("The known spammer blacklist " + path.toStdString() +
                               " is too large to load: it needs " + megabytes(need) + " of memory, " +
                               megabytes(limit) + " can be had");
    };
    if (size + 1 > limit)
        return tooLarge(size + 1);
    try {
        // Read straight into the buffer the list keeps: the file's bytes are its strings.
        texts_.resize(size + 1);
        const qint64 read = file.read(texts_.data(), static_cast<qint64>(size));
        if (read != static_cast<qint64>(size)) {
            clear();
            return Status::failure("Cannot read the known spammer blacklist " + path.toStdString());
        }
        // The last line may lack its break; the byte kept for it ends it.
        texts_[size] = '\n';
        size_t lines = 0;
        for (size_t i = 0; i < size; ++i) {
            const char c = texts_[i];
            if (c == '\n' || (c == '\r' && (i + 1 == size || texts_[i + 1] != '\n')))
                ++lines;
        }
        if (size > 0 && texts_[size - 1] != '\n' && texts_[size - 1] != '\r')
            ++lines;
        // The records are sorted where they lie.
        const size_t need = size + 1 + lines * EntryBytes;
        if (need > limit) {
            clear();
            return tooLarge(need);
        }
        records_.reserve(lines);
        size_t start = 0;
        for (size_t i = 0; i < size; ++i) {
            const char c = texts_[i];
            if (c != '\r' && c != '\n')
                continue;
            records_.push_back(Record{0, 0, static_cast<uint32_t>(start)});
            if (c == '\r' && i + 1 < size && texts_[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
        if (start < size)
            records_.push_back(Record{0, 0, static_cast<uint32_t>(start)});
        index();
    } catch (const std::bad_alloc&) {
        clear();
        return tooLarge(size);
    }
    return Status::success();
}

std::string_view lbKnown::entry(size_t index) const {
    settle();
    if (index >= count_)
        throw std::out_of_range("no such entry of the known spammer blacklist");
    return textAt(entries_[index].offset);
}

std::vector<std::string> lbKnown::entries() const {
    settle();
    std::vector<std::string> result;
    result.reserve(count_);
    for (size_t i = 0; i < count_; ++i)
        result.emplace_back(textAt(entries_[i].offset));
    return result;
}

std::optional<size_t> lbKnown::find(std::string_view text) const {
    settle();
    if (count_ == 0)
        return std::nullopt;
    const std::string key(keyOf(text, false));
    const uint64_t head = headOf(key.data(), static_cast<uint32_t>(key.size()));
    thread_local std::u16string searched, probed;
    decode8Bit(text, searched);
    const Record* records = entries_;

    long long low = 0;
    long long high = static_cast<long long>(count_) - 1;
    while (low <= high) {
        const long long middle = (low + high) / 2;
        // Both places the next step may look at, fetched while this one is decided.
        __builtin_prefetch(records + (low + middle - 1) / 2);
        __builtin_prefetch(records + (middle + 1 + high) / 2);
        const uint64_t entryHead = records[middle].head();
        int order;
        if (head != entryHead) {
            order = head < entryHead ? -1 : 1;
        } else {
            // The collator's comparison gives the order of the keys without making the entry's.
            decode8Bit(textAt(records[middle].offset), probed);
            const int result =
                collator_->compare(searched, searched.size(), probed, unitsOfCharacters(probed, Significant));
            order = result < 0 ? -1 : (result > 0 ? 1 : 0);
        }
        if (order == 0)
            return static_cast<size_t>(middle);
        if (order < 0)
            high = middle - 1;
        else
            low = middle + 1;
    }
    return std::nullopt;
}

std::string lbKnown::fileText() const {
    settle();
    std::string text;
    text.reserve(textSize_ + count_);
    for (size_t i = 0; i < count_; ++i) {
        text += textAt(entries_[i].offset);
        text += "\r\n";
    }
    return text;
}

bool lbKnown::mapImage(const QString& imagePath, const QString& textPath) {
    settle();
    auto image = std::make_shared<Image>(imagePath);
    const char* data = image->data();
    ImageHeader header{};
    if (!data || image->size() < sizeof header)
        return false;
    std::memcpy(&header, data, sizeof header);
    const std::string order = collator_->identity();
    if (std::memcmp(header.magic, ImageMagic, sizeof ImageMagic) != 0 || header.recordBytes != sizeof(Record) ||
        header.order != checksum(order.data(), order.size(), 0) || header.textBytes == 0 ||
        header.textBytes > UINT32_MAX || header.count > image->size() / sizeof(Record) ||
        image->size() != sizeof header + header.count * sizeof(Record) + header.textBytes)
        return false;
    const size_t recordBytes = header.count * sizeof(Record);
    const size_t covered = offsetof(ImageHeader, checksum);
    if (header.checksum != checksum(data + sizeof header, recordBytes, checksum(data, covered, 1)))
        return false;
    const char* texts = data + sizeof header + recordBytes;
    if (texts[header.textBytes - 1] != '\n')
        return false;
    const auto* records = reinterpret_cast<const Record*>(data + sizeof header);
    for (size_t i = 0; i < header.count; ++i)
        if (records[i].offset >= header.textBytes)
            return false;
    // The image stands for the file only while it holds the file's very bytes.
    QFile file(textPath);
    if (!file.open(QIODevice::ReadOnly) || static_cast<uint64_t>(file.size()) + 1 != header.textBytes)
        return false;
    std::vector<char> chunk(1 << 20);
    for (size_t done = 0; done + 1 < header.textBytes;) {
        const qint64 read = file.read(chunk.data(), static_cast<qint64>(chunk.size()));
        if (read <= 0 || done + static_cast<size_t>(read) + 1 > header.textBytes ||
            std::memcmp(chunk.data(), texts + done, static_cast<size_t>(read)) != 0)
            return false;
        done += static_cast<size_t>(read);
    }
    std::string().swap(texts_);
    std::vector<Record>().swap(records_);
    image_ = std::move(image);
    text_ = texts;
    textSize_ = header.textBytes;
    entries_ = records;
    count_ = header.count;
    return true;
}

Status lbKnown::writeImage(const QString& imagePath) const {
    settle();
    ImageHeader header{};
    std::memcpy(header.magic, ImageMagic, sizeof ImageMagic);
    header.recordBytes = sizeof(Record);
    header.count = count_;
    header.textBytes = textSize_;
    const std::string order = collator_->identity();
    header.order = checksum(order.data(), order.size(), 0);
    const size_t recordBytes = count_ * sizeof(Record);
    const auto* records = reinterpret_cast<const char*>(entries_);
    header.checksum = checksum(records, recordBytes,
                               checksum(reinterpret_cast<const char*>(&header), offsetof(ImageHeader, checksum), 1));
    QSaveFile file(imagePath);
    if (!file.open(QIODevice::WriteOnly))
        return Status::failure("Cannot write " + imagePath.toStdString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const bool written = file.write(reinterpret_cast<const char*>(&header), sizeof header) == sizeof header &&
                         file.write(records, static_cast<qint64>(recordBytes)) == static_cast<qint64>(recordBytes) &&
                         file.write(text_, static_cast<qint64>(textSize_)) == static_cast<qint64>(textSize_);
    if (!written || !file.commit())
        return Status::failure("Cannot write " + imagePath.toStdString());
    return Status::success();
}

void lbKnown::loadInBackground(const QString& path, std::function<void(const Status&)> done) {
    settle();
    std::lock_guard lock(loaderLock_);
    loading_.store(true, std::memory_order_release);
    // Read into a list of its own, then handed over whole: until the thread is joined nothing
    // else touches this one.
    loader_ = std::thread([this, path, done = std::move(done)] {
        lbKnown loaded;
        Status status = Status::success();
        try {
            status = LoadUpKnownList(loaded, path);
        } catch (const std::exception& e) {
            loaded.clear();
            status = Status::failure("Cannot read the known spammer blacklist " + path.toStdString() + ": " + e.what());
        }
        std::swap(texts_, loaded.texts_);
        std::swap(records_, loaded.records_);
        std::swap(image_, loaded.image_);
        std::swap(text_, loaded.text_);
        std::swap(textSize_, loaded.textSize_);
        std::swap(entries_, loaded.entries_);
        std::swap(count_, loaded.count_);
        if (!image_)
            useOwned(); // a short text moves when its string does
        if (done)
            done(status);
    });
}

Status LoadUpKnownList(lbKnown& list) {
    return LoadUpKnownList(list, dataFile(KnownListFile));
}

Status LoadUpKnownList(lbKnown& list, const QString& path) {
    list.clear();
    if (!QFileInfo::exists(path))
        return Status::success();
    const QString image = KnownListImagePath(path);
    if (list.mapImage(image, path))
        return Status::success();
    Status status = list.readFile(path);
    // Without an image the list is read again next time; that costs time, never an answer.
    if (status.ok() && list.count() > 0)
        (void)list.writeImage(image);
    return status;
}

QString KnownListImagePath(const QString& path) {
    return path + QStringLiteral(".sorted");
}

std::optional<SenderChecks::KnownSpammer> isInKnownList(const lbKnown& list, std::string_view senderAddress) {
    if (list.find(senderAddress))
        return SenderChecks::KnownSpammer{"E-mail", std::string(senderAddress)};
    const size_t at = senderAddress.find('@');
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string_view domain = senderAddress.substr(at + 1);
    if (list.find(domain))
        return SenderChecks::KnownSpammer{"Domain", std::string(domain)};
    return std::nullopt;
}

std::vector<std::string> rebuildKnownEntries(const QString& editorText) {
    const QStringList lines = editorLines(editorText);
    std::vector<std::string> entries;
    entries.reserve(static_cast<size_t>(lines.size()));
    std::string previous; // folded
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The empty line after a final line break is no entry; a last line typed without one is.
        if (i == lines.size() - 1 && lines[i].isEmpty())
            break;
        const QByteArray bytes = lines[i].toUtf8();
        std::string line(bytes.constData(), static_cast<size_t>(bytes.size()));
        std::string folded = FoldCase(line);
        if (folded != previous && !isNumericAddress(line))
            entries.push_back(std::move(line));
        previous = std::move(folded);
    }
    return entries;
}

KnownListEditor::KnownListEditor(lbKnown& list) : KnownListEditor(list, dataFile(KnownListFile)) {}

KnownListEditor::KnownListEditor(lbKnown& list, QString path) : list_(list), path_(std::move(path)) {}

void KnownListEditor::LoadMemoofKnownSpammers() {
    readOnly = true;
    saveEnabled = false;
    cancelEnabled = false;
    const std::optional<std::string> bytes =
        QFileInfo::exists(path_) ? readWholeFile(path_) : std::optional<std::string>();
    if (!bytes) {
        text.clear();
        notice = QString::fromLatin1(MissingNotice);
        buttonsVisible = false;
        return;
    }
    notice.clear();
    buttonsVisible = true;
    QStringList lines;
    forEachFileLine(*bytes, FinalBreak::StartsLine,
                    [&lines](std::string_view line) { lines.push_back(decodeLine(line)); });
    text = lines.join(QChar('\n'));
}

void KnownListEditor::edit() {
    readOnly = false;
    saveEnabled = true;
    cancelEnabled = true;
}

void KnownListEditor::cancel() {
    LoadMemoofKnownSpammers();
}

Status KnownListEditor::save(const std::function<void()>& noticeShown) {
    notice = QString::fromLatin1(RebuildNotice);
    if (noticeShown)
        noticeShown();
    readOnly = true;
    saveEnabled = false;
    cancelEnabled = false;

    list_.clear();
    list_.assign(rebuildKnownEntries(text));
    Status status = Status::success();
    // The file is replaced, never made: without it the rebuilt list lives in memory only.
    if (QFileInfo::exists(path_))
        status = writeFileAtomically(path_, list_.fileText());

    LoadMemoofKnownSpammers();
    return status;
}

int KnownListEditor::lineCount() const {
    const QStringList lines = editorLines(text);
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [](const QString& line) { return !line.trimmed().isEmpty(); }));
}

} // namespace veltrane
