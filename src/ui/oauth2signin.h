#pragma once

#include "oauth/accesstoken.h"
#include "oauth/signin.h"
#include "settings/mailboxaccounts.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace veltrane {

class MessageBoxes;

// OAuth2 for one mailbox: the provider entry it signs in with (or none: it logs in with its
// password), a token command in place of both, and the sign-in itself. It edits a copy of the
// mailbox's choices; OK hands them back through choices().
class TfrmOAuth2 final : public QDialog {
public:
    struct Commands {
        // Shows the provider's sign-in page; empty: the desktop's browser.
        BrowserOpener openBrowser;
        // Where the sign-in is kept (the desktop keyring); null: nowhere, and the sign-in is refused.
        RefreshTokenStore* refreshTokens = nullptr;
    };
    TfrmOAuth2(int mailbox, const OAuth2Choices& choices, MessageBoxes& boxes, Commands commands,
               QWidget* parent = nullptr);

    const OAuth2Choices& choices() const { return choices_; }

    // Signs the mailbox in with the chosen provider in the browser and keeps the refresh token.
    void btSignInClick();
    void accept() override;

    QComboBox* cbProvider; // "None (password)", then the provider entries by name
    QLineEdit* edCommand;
    QPushButton* btSignIn;
    QLabel* lbState;

private:
    void readControls();
    static QString notSignedIn(const QString& provider);
    QString storedSignIn();

    int mailbox_;
    OAuth2Choices choices_;
    MessageBoxes& boxes_;
    Commands commands_;
    OAuth2Providers providers_;
    // The provider the keyring's sign-in belongs to, and what the window says of it.
    int storedIndex_ = 0;
    QString storedState_;
};

} // namespace veltrane
