// The POP3 reply parsers: a server's bytes cut into lines and multi-line data, whole and in pieces
// (the pieces must not change what is read), each line read as a status, STAT, LIST, UIDL and
// CAPA reply would be, and the lines gathered as a header.
#include "fuzzsupport.h"
#include "mail/pop3reply.h"

#include <algorithm>
#include <map>

VELTRANE_FUZZ_SETUP()

namespace {

using namespace veltrane;

// Piece lengths of 1 to 64 bytes, from a seed.
class Pieces {
public:
    explicit Pieces(uint8_t seed) : state_(seed * 2654435761u + 1) {}
    size_t next() {
        state_ = state_ * 1103515245u + 12345u;
        return 1 + (state_ >> 16) % 64;
    }

private:
    uint32_t state_;
};

bool sameLines(const std::vector<LineBuffer::Line>& a, const std::vector<LineBuffer::Line>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x.bytes == y.bytes && x.cut == y.cut; });
}

std::string joined(const std::vector<LineBuffer::Line>& lines) {
    std::string out;
    for (const auto& line : lines)
        out += (line.cut ? "[cut]" : "") + line.bytes + "|";
    return out;
}

void drain(LineBuffer& buffer, size_t cap, std::vector<LineBuffer::Line>& lines) {
    while (auto line = buffer.takeLine(cap))
        lines.push_back(std::move(*line));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    constexpr size_t caps[] = {pop3limits::ReplyLine, pop3limits::DataLine, 16, 1};
    const size_t cap = caps[data[1] % 4];
    const uint8_t seed = data[0];
    const std::string_view stream = fuzz::text(data + 2, size - 2);

    // Lines: all bytes at once, then the same bytes in pieces with lines taken between them.
    LineBuffer whole;
    whole.append(stream);
    std::vector<LineBuffer::Line> wholeLines;
    drain(whole, cap, wholeLines);

    LineBuffer pieced;
    std::vector<LineBuffer::Line> piecedLines;
    Pieces pieces(seed);
    for (size_t at = 0; at < stream.size();) {
        const size_t length = std::min(pieces.next(), stream.size() - at);
        pieced.append(stream.substr(at, length));
        at += length;
        drain(pieced, cap, piecedLines);
    }
    if (!sameLines(wholeLines, piecedLines))
        fuzz::roundTripFailed("lines read in pieces", joined(wholeLines), joined(piecedLines));
    if (whole.pending() != pieced.pending())
        fuzz::roundTripFailed("bytes pending after the lines", std::to_string(whole.pending()),
                              std::to_string(pieced.pending()));
    if (pieced.pending() > std::max(cap, size_t{64}) + 64)
        fuzz::roundTripFailed("bytes kept of an unfinished line", "at most a cap", std::to_string(pieced.pending()));

    // Every line as each reply would read it.
    HeaderLines header;
    HeaderCollector collector(header);
    UniqueIdList ids;
    std::map<long long, std::string> firstIds;
    std::vector<std::string> capabilities;
    for (const LineBuffer::Line& line : wholeLines) {
        const std::string_view text = StripLineEnd(line.bytes);
        (void)IsPositive(text);
        (void)StatCount(text);
        (void)ListSize(text);
        if (const auto id = ParseUniqueId(text)) {
            ids.add(id->number, id->id);
            firstIds.emplace(id->number, id->id.substr(0, pop3limits::UniqueId));
        }
        collector.add(text, line.cut);
        capabilities.emplace_back(text);
    }
    collector.finish();
    ids.finish();
    (void)ParseCapabilities(capabilities);
    for (const auto& [number, id] : firstIds) {
        const auto found = ids.find(number);
        if (!found || *found != id)
            fuzz::roundTripFailed("the unique id kept for a number", id, found ? std::string(*found) : "(none)");
    }
    if (collector.memory() > pop3limits::HeaderBytes + pop3limits::KeptAfterCut)
        fuzz::roundTripFailed("the header's memory", "within the caps", std::to_string(collector.memory()));
    if (!HeadersMatch(header, header))
        fuzz::roundTripFailed("a header compared with itself", "match", "no match");
    (void)HeaderCutNote();

    // Multi-line data up to its terminating line, at once and in pieces.
    LineBuffer wholeData;
    wholeData.append(stream);
    std::string wholeOut;
    LineBuffer::DataScan wholeScan;
    const bool wholeDone = wholeData.takeData(wholeOut, wholeScan);

    LineBuffer piecedData;
    std::string piecedOut;
    LineBuffer::DataScan piecedScan;
    bool piecedDone = false;
    Pieces dataPieces(seed);
    for (size_t at = 0; at < stream.size() && !piecedDone;) {
        const size_t length = std::min(dataPieces.next(), stream.size() - at);
        piecedData.append(stream.substr(at, length));
        at += length;
        piecedDone = piecedData.takeData(piecedOut, piecedScan);
    }
    if (wholeDone != piecedDone || wholeOut != piecedOut)
        fuzz::roundTripFailed("multi-line data read in pieces", wholeOut + (wholeDone ? "[end]" : ""),
                              piecedOut + (piecedDone ? "[end]" : ""));
    return 0;
}
