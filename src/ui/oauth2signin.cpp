/*
 * Shows and edits one mailbox's OAuth2 choices. The provider box lists "None" at index 0, then
 * every entry from `OAuth2Providers`. `lbState` reports the keyring's sign-in, read once at
 * construction by `storedSignIn`. `storedIndex_` and `storedState_` remember which combo index
 * that text belongs to, so switching back to it restores the text without reading the keyring
 * again. `btSignInClick` runs `signIn` in the browser, writes the refresh token to the store and
 * calls `forgetAccessTokens`. `accept` copies the controls into `choices_` through `readControls`
 * before closing, so `choices()` reflects them after OK.
 */
#include "ui/oauth2signin.h"

#include "base/messageboxes.h"
#include "ui/help.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QVBoxLayout>

namespace veltrane {

namespace {

constexpr int OAuth2Topic = 2013;

QString shown(const std::string& text) {
    // The explicit length keeps embedded null bytes from cutting the text short; the bytes are
    // read as UTF-8.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

TfrmOAuth2::TfrmOAuth2(int mailbox, const OAuth2Choices& choices, MessageBoxes& boxes, Commands commands,
                       QWidget* parent)
    : QDialog(parent), mailbox_(mailbox), choices_(choices), boxes_(boxes), commands_(std::move(commands)),
      providers_(OAuth2Providers::load()) {
    setWindowTitle(QStringLiteral("OAuth2 for mailbox %1").arg(mailbox));

    cbProvider = new QComboBox(this);
    cbProvider->addItem(QStringLiteral("None (log in with the password)"));
    for (const OAuth2Provider& p : providers_.entries())
        cbProvider->addItem(shown(p.name));
    const OAuth2Provider* current = providers_.find(choices.provider);
    // An empty or unknown saved provider selects index 0, "None"; a known one is found by its
    // shown name.
    cbProvider->setCurrentIndex(current ? cbProvider->findText(shown(current->name)) : 0);
    if (!choices.provider.empty() && !current) {
        // An entry the provider files no longer hold stays chosen, so OK does not drop it unseen.
        cbProvider->addItem(shown(choices.provider));
        // The change signal is not connected yet, so this selection sets no state text; the
        // unknown name is later saved back by `readControls`, and Sign in with it reports that no
        // such provider exists.
        cbProvider->setCurrentIndex(cbProvider->count() - 1);
    }
    edCommand = new QLineEdit(shown(choices.tokenCommand), this);
    edCommand->setPlaceholderText(QStringLiteral("for example: oauth2-token --user me@example.com"));
    btSignIn = new QPushButton(QStringLiteral("&Sign in..."), this);
    btSignIn->setAutoDefault(false);
    lbState = new QLabel(this);
    lbState->setWordWrap(true);
    for (QWidget* control :
         {static_cast<QWidget*>(cbProvider), static_cast<QWidget*>(edCommand), static_cast<QWidget*>(btSignIn)})
        setHelpContext(control, OAuth2Topic);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Provider:"), cbProvider);
    form->addRow(QString(), btSignIn);
    form->addRow(QStringLiteral("&Token command:"), edCommand);
    auto* hint = new QLabel(
        QStringLiteral("Sign in opens the provider's page in your browser; afterwards each check gets a fresh "
                       "access token by itself. A token command, when given, is run instead: the first line it "
                       "prints is the access token."),
        this);
    hint->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmOAuth2::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TfrmOAuth2::reject);
    connect(btSignIn, &QPushButton::clicked, this, &TfrmOAuth2::btSignInClick);
    // Connected only after the initial selection so setup changes don't reach it. Returning to
    // `storedIndex_` restores the keyring text, any other provider reads "not signed in" without
    // consulting the keyring, and "None" clears the label and disables Sign in.
    connect(cbProvider, &QComboBox::currentIndexChanged, this, [this](int index) {
        btSignIn->setEnabled(index > 0);
        lbState->setText(index == storedIndex_ ? storedState_
                         : index > 0           ? notSignedIn(cbProvider->currentText())
                                               : QString());
    });
    btSignIn->setEnabled(cbProvider->currentIndex() > 0);
    // The keyring is read once here, for the provider selected at opening.
    storedIndex_ = cbProvider->currentIndex();
    storedState_ = storedSignIn();
    lbState->setText(storedState_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(hint);
    layout->addWidget(lbState);
    layout->addWidget(buttons);
    setMinimumWidth(480);
    installHelp(this, OAuth2Topic, boxes_);
}

QString TfrmOAuth2::notSignedIn(const QString& provider) {
    return QStringLiteral("Not signed in with %1 yet: Sign in opens its page.").arg(provider);
}

// Whether the keyring holds a sign-in of this mailbox, so the user knows whether Sign in is needed.
QString TfrmOAuth2::storedSignIn() {
    // Nothing is reported for "None" or when there is no token store; a failed read shows its
    // error text in place of the state.
    if (cbProvider->currentIndex() <= 0 || !commands_.refreshTokens)
        return {};
    std::string token;
    if (const Status read = commands_.refreshTokens->readRefreshToken(mailbox_, token); !read.ok())
        return shown(read.error());
    return token.empty() ? notSignedIn(cbProvider->currentText())
                         : QStringLiteral("Signed in with %1.").arg(cbProvider->currentText());
}

void TfrmOAuth2::readControls() {
    // Index 0 saves an empty provider; the token command is saved trimmed of surrounding blanks.
    choices_.provider = cbProvider->currentIndex() > 0 ? cbProvider->currentText().toStdString() : std::string();
    choices_.tokenCommand = edCommand->text().trimmed().toStdString();
}

void TfrmOAuth2::btSignInClick() {
    // Reading the controls first makes `choices_.provider` match the combo, so the kept unknown
    // entry ends in the error below.
    readControls();
    const OAuth2Provider* provider = providers_.find(choices_.provider);
    if (!provider) {
        boxes_.error("There is no OAuth2 provider named \"" + choices_.provider + "\".");
        return;
    }
    if (!commands_.refreshTokens) {
        boxes_.error("There is no keyring to keep the sign-in in, so Veltrane cannot sign in with " + provider->name +
                     " here.");
        return;
    }
    BrowserOpener open =
        commands_.openBrowser ? commands_.openBrowser : [](const QUrl& url) { QDesktopServices::openUrl(url); };
    lbState->setText(QStringLiteral("Waiting for the sign-in in your browser..."));
    btSignIn->setEnabled(false);
    // `signIn` returns only when the sign-in has ended, so the wait cursor and the disabled button
    // cover the whole call.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    OAuth2Tokens tokens;
    Status status = signIn(*provider, open, tokens);
    // The refresh token is written only after a successful sign-in, and a failed write counts as a
    // failed sign-in.
    if (status.ok())
        status = commands_.refreshTokens->writeRefreshToken(mailbox_, tokens.refreshToken);
    // The cursor and button are restored on both paths, before any error box opens.
    QApplication::restoreOverrideCursor();
    btSignIn->setEnabled(true);
    if (!status.ok()) {
        lbState->setText(QStringLiteral("Not signed in."));
        boxes_.error(status.error());
        return;
    }
    forgetAccessTokens(); // the next check starts from the new sign-in
    // The new sign-in now belongs to this provider, so switching away and back shows it as signed
    // in.
    storedIndex_ = cbProvider->currentIndex();
    storedState_ = QStringLiteral("Signed in with %1.").arg(shown(provider->name));
    lbState->setText(storedState_);
}

void TfrmOAuth2::accept() {
    // `readControls` runs before closing so that `choices()` hands back what the controls show.
    readControls();
    QDialog::accept();
}

} // namespace veltrane
