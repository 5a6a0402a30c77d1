/*
 * Parses the desktop program's command line twice. The first pass works on plain strings before
 * any QApplication exists, so --help, --version and --autostart answer and exit without a display,
 * and a mistyped option is refused. The second pass reads QCoreApplication::arguments() after
 * QApplication has taken out its own options. Both passes get their options from describe(), so
 * they accept the same set. Control reaches runVeltrane only when the second pass finds no error
 * and no positional argument; wrong arguments exit with 2 and a failed autostart change with 1.
 */
#include "settings/autostart.h"
#include "ui/program.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QSet>
#include <cstdio>

namespace {

// The options of the desktop program. Qt's own (-platform, -style, ...) are taken by QApplication.
void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription("Deletes junk mail on your POP3 servers before your mail program downloads it.");
    // Qt's own options are single-dash words (-platform offscreen); so are ours then (-help).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({"autostart", "Start Veltrane when you log in (on), or no longer (off), then exit.", "on|off"});
}

// Options QApplication itself takes out of the command line.
bool qtOption(const QString& name) {
    // The names are compared without their dash. The first pass uses this set only to let these
    // options through to QApplication instead of refusing them, so a Qt option missing from it
    // would be reported as unknown.
    static const QSet<QString> names{"platform",
                                     "platformpluginpath",
                                     "platformtheme",
                                     "plugin",
                                     "qwindowgeometry",
                                     "qwindowicon",
                                     "qwindowtitle",
                                     "reverse",
                                     "session",
                                     "style",
                                     "stylesheet",
                                     "widgetcount",
                                     "display",
                                     "geometry",
                                     "name",
                                     "title",
                                     "visual",
                                     "nograb",
                                     "dograb",
                                     "sync",
                                     "fontengine",
                                     "qmljsdebugger"};
    return names.contains(name);
}

int wrongArguments(const QString& text) {
    // Every argument error of main ends here with exit status 2 and a pointer to the help text.
    std::fprintf(stderr, "veltrane: %s\nTry 'veltrane --help'.\n", qPrintable(text));
    return 2;
}

// Writes or removes the login entry that starts this very program file.
int autostart(const QString& choice) {
    if (choice != "on" && choice != "off")
        return wrongArguments(QStringLiteral("--autostart takes on or off, not '%1'.").arg(choice));
    // /proc/self/exe names the running executable, and canonicalFilePath resolves its links, so
    // the login entry names the real file.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const veltrane::Status done = veltrane::setAutostart(choice == "on", program);
    if (!done.ok()) {
        std::fprintf(stderr, "veltrane: %s\n", done.error().c_str());
        return 1;
    }
    // The confirmation goes to stdout only after setAutostart succeeded; with on it names the
    // entry file that was written.
    std::printf("%s\n", qPrintable(choice == "on" ? "Veltrane starts when you log in: " + veltrane::autostartFile()
                                                  : QStringLiteral("Veltrane no longer starts when you log in.")));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("veltrane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELTRANE_VERSION));

    // --help and --version answer without a display, so they work from any terminal.
    QStringList raw;
    // argv is converted with the local 8-bit encoding, because QCoreApplication::arguments() is
    // not available before the application object exists.
    for (int i = 0; i < argc; ++i)
        raw << QString::fromLocal8Bit(argv[i]);
    {
        QCommandLineParser parser;
        describe(parser);
        // parse fails when an option is unknown, for example a Qt option such as -platform. The
        // help, version and autostart checks are then skipped, but the unknown names are still
        // examined below.
        if (parser.parse(raw)) {
            if (parser.isSet("help")) {
                std::fputs(qPrintable(parser.helpText().replace("<executable_name>", "veltrane")), stdout);
                return 0;
            }
            if (parser.isSet("version")) {
                std::printf("veltrane %s\n", VELTRANE_VERSION);
                return 0;
            }
            if (parser.isSet("autostart"))
                return autostart(parser.value("autostart"));
        }
        // A mistyped option is refused here, before a display is needed to say so.
        for (const QString& name : parser.unknownOptionNames()) {
            // Qt's own options are forgiven here because the second pass only sees the arguments
            // after QApplication has removed them.
            if (!qtOption(name))
                return wrongArguments(QStringLiteral("Unknown option '%1'.").arg(name));
        }
    }

    // QApplication takes its own options out of argc and argv, so the parser below never sees
    // them.
    QApplication app(argc, argv);
    QCommandLineParser parser;
    describe(parser);
    // A missing option value passes the first pass unreported and is refused here, once a display
    // exists.
    if (!parser.parse(QCoreApplication::arguments()))
        return wrongArguments(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return wrongArguments(QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first()));
    return veltrane::runVeltrane(app);
}
