// The whole classification: one input holds a message's header and the user's files (the four
// rule lists, veltrane.ini and known.lst), cut apart at "%%" lines. The files are read as a start
// reads them, the message is classified (counting hits, then explained), the rules are saved as
// after a check and read back, and what comes back must be what was saved.
#include "fuzzsupport.h"
#include "rulelisttext.h"
#include "rules/blacklist.h"
#include "rules/classifier.h"
#include "rules/domaincheck.h"
#include "rules/rulebook.h"
#include "rules/spamsenderchecks.h"

#include <QFile>

VELTRANE_FUZZ_SETUP()

namespace {

using namespace veltrane;

// Answers at once, from the domain's own bytes: some exist, some do not, some stay undecided.
class InstantResolver final : public DomainResolver, public ListingResolver {
public:
    // The blocklists the same way: listed, not listed or undecided from the name's bytes.
    void askListing(const std::string& name, ListingDone done) override {
        unsigned sum = 0;
        for (const char c : name)
            sum += static_cast<unsigned char>(c);
        ListingAnswer answer;
        answer.verdict = sum % 3 == 0   ? ListingAnswer::Verdict::Listed
                         : sum % 3 == 1 ? ListingAnswer::Verdict::NotListed
                                        : ListingAnswer::Verdict::Undecided;
        answer.detail = answer.verdict == ListingAnswer::Verdict::Listed ? "127.0.0.2" : std::string(NoDnsAnswer);
        done(answer);
    }
    void ask(const std::string& domain, Done done) override {
        unsigned sum = 0;
        for (const char c : domain)
            sum += static_cast<unsigned char>(c);
        DomainAnswer answer;
        answer.verdict = sum % 3 == 0   ? DomainAnswer::Verdict::Exists
                         : sum % 3 == 1 ? DomainAnswer::Verdict::Missing
                                        : DomainAnswer::Verdict::Undecided;
        if (answer.verdict == DomainAnswer::Verdict::Undecided)
            answer.why = std::string(NoDnsAnswer);
        done(answer);
    }
    void waitFor(const std::function<bool()>&) override {}
};

void place(const QString& folder, const QString& name, std::string_view bytes) {
    // An empty part stands for a file that is not there.
    if (bytes.empty())
        QFile::remove(folder + QLatin1Char('/') + name);
    else
        (void)fuzz::scratchFile(name, bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string_view> part = fuzz::parts(fuzz::text(data, size), 7);
    const QString folder = fuzz::scratchFolder();
    place(folder, RuleFile::Subject, part[1]);
    place(folder, RuleFile::Header, part[2]);
    place(folder, RuleFile::Sender, part[3]);
    place(folder, RuleFile::Exceptions, part[4]);
    place(folder, RuleFile::Options, part[5]);
    place(folder, KnownListFile, part[6]);

    RuleBook book;
    const bool read = readSettings(book, folder).ok();
    lbKnown blacklist;
    (void)LoadUpKnownList(blacklist, folder + QLatin1Char('/') + KnownListFile);
    InstantResolver resolver;
    DomainCheck domains(resolver, book.options);
    // The sending host is read from the fuzzed Received fields whether the options name a zone or not.
    if (book.options.blocklistZones.empty())
        book.options.blocklistZones = {"bl.example"};
    BlocklistCheck blocklists(resolver, book.options);
    SpamSenderChecks checks(blacklist, domains, &blocklists);

    Classifier classifier(book);
    classifier.setSenderChecks(&checks);
    classifier.setMailboxNumber([] { return 1; });

    std::vector<MessageInfo> infos(1);
    infos[0].size = static_cast<long long>(part[0].size());
    infos[0].headerLines = fuzz::lines(part[0]);
    std::vector<MessageEntry> entries{FillEntry(infos[0])};
    classifier.prepareSenderChecks(infos[0].headerLines);
    (void)classifier.readyToClassify(infos[0].headerLines);
    classifier.MarkForDeletion(entries, infos, -1);
    const MarkState mark = entries[0].mark;

    if (mark < Mark::None || mark > Mark::LastException)
        fuzz::roundTripFailed("a mark among the icons", "-1 to 14", std::to_string(mark));
    const Classifier::Explanation why = classifier.explain(FillEntry(infos[0]), infos[0].headerLines);
    if (why.mark != mark)
        fuzz::roundTripFailed("the mark when explained", std::to_string(mark), std::to_string(why.mark));

    // The hit counts go back into the files, which then read as they were saved.
    if (!read || !Savesettings(book, folder).ok())
        return 0;
    RuleBook again;
    if (const Status status = readSettings(again, folder); !status.ok())
        fuzz::roundTripFailed("the saved rules read back", "no error", status.error());
    const std::pair<const RuleList*, const RuleList*> lists[] = {{&book.subject, &again.subject},
                                                                 {&book.header, &again.header},
                                                                 {&book.sender, &again.sender},
                                                                 {&book.exceptions, &again.exceptions}};
    for (const auto& [saved, readBack] : lists)
        if (!(*saved == *readBack))
            fuzz::roundTripFailed("a saved rule list read back", fuzz::ruleListText(*saved),
                                  fuzz::ruleListText(*readBack));
    if (!(book.options == again.options))
        fuzz::roundTripFailed("the saved options read back", book.options.unknownDomains, again.options.unknownDomains);
    return 0;
}
