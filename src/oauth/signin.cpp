/*
 * Runs the OAuth2 authorization-code sign-in with PKCE through Qt's QOAuth2AuthorizationCodeFlow
 * and waits for it in a local event loop. The flow is configured from the provider entry and gets
 * a reply handler on the loopback address, plus a parameter hook that adds the PKCE fields and
 * repairs the encoding of the token request. The flow's error and requestFailed signals, the
 * network manager's finished signal and a timer all write the shared error string and quit the
 * loop. After the loop, that string and the flow's status decide the result.
 */
#include "oauth/signin.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>

namespace veltrane {

namespace {

QByteArray base64Url(const QByteArray& bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// 32 random bytes make a verifier of 43 characters, the shortest RFC 7636 allows.
QByteArray newCodeVerifier() {
    QByteArray bytes(32, '\0');
    // fillRange counts 32-bit words, so 8 of them fill the 32 bytes.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 8);
    return base64Url(bytes);
}

} // namespace

Status signIn(const OAuth2Provider& provider, const BrowserOpener& openBrowser, OAuth2Tokens& tokens,
              std::chrono::milliseconds timeout) {
    if (Status s = provider.usable(); !s.ok())
        return s;
    if (!openBrowser)
        return Status::failure("There is no browser to sign in with " + provider.name + ".");

    QNetworkAccessManager network;
    QOAuth2AuthorizationCodeFlow flow(&network);
    flow.setAuthorizationUrl(QUrl(QString::fromStdString(provider.authorizationUrl)));
    flow.setAccessTokenUrl(QUrl(QString::fromStdString(provider.tokenUrl)));
    flow.setClientIdentifier(QString::fromStdString(provider.clientId));
    flow.setClientIdentifierSharedKey(QString::fromStdString(provider.clientSecret));
    flow.setScope(QString::fromStdString(provider.scope));

    // Loopback only: the code must not be offered to the network.
    auto* listener = new QOAuthHttpServerReplyHandler(QHostAddress::LocalHost, 0, &flow);
    // With port 0 the system picks a free port; when nothing could be bound, the browser is never
    // opened.
    if (!listener->isListening())
        return Status::failure("Cannot listen on this computer's loopback address for the sign-in's answer.");
    listener->setCallbackText(QStringLiteral("Signed in. You can close this page and return to Veltrane."));
    flow.setReplyHandler(listener);

    const QByteArray verifier = newCodeVerifier();
    // The S256 challenge is the unpadded base64url of the verifier's SHA-256 digest; only the
    // challenge goes to the sign-in page, and the verifier follows at the token exchange.
    const QByteArray challenge = base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));
    const QUrlQuery extra(QString::fromStdString(provider.authorizationParameters));
    flow.setModifyParametersFunction([&](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant>* parameters) {
        if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
            parameters->insert(QStringLiteral("code_challenge"), challenge);
            parameters->insert(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
            // replace lets an entry of authorizationParameters take the place of a field Qt
            // already set, such as scope, instead of adding a second value.
            for (const auto& [name, value] : extra.queryItems(QUrl::FullyDecoded))
                parameters->replace(name, value);
        } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
            // Qt puts these values into the form body as they stand: the code encoded twice over (a
            // provider's code with '/' or '+' would be refused), the secret not at all (a '+' would
            // arrive as a space). Each is encoded here, once. Codes hold no '%' of their own.
            QByteArray code = parameters->value(QStringLiteral("code")).toByteArray();
            // Decodes until nothing changes: a%252F becomes a%2F, then a/, which then stays; the
            // single encoding below turns it into a%2F.
            for (QByteArray decoded; (decoded = QByteArray::fromPercentEncoding(code)) != code;)
                code = decoded;
            parameters->replace(QStringLiteral("code"), QUrl::toPercentEncoding(QString::fromUtf8(code)));
            if (!provider.clientSecret.empty())
                parameters->replace(QStringLiteral("client_secret"),
                                    QUrl::toPercentEncoding(QString::fromStdString(provider.clientSecret)));
            parameters->insert(QStringLiteral("code_verifier"), verifier);
        }
    });

    std::string error;
    QEventLoop loop;
    QObject::connect(&flow, &QAbstractOAuth::authorizeWithBrowser, &flow, [&](const QUrl& url) { openBrowser(url); });
    QObject::connect(&flow, &QAbstractOAuth::granted, &loop, &QEventLoop::quit);
    QObject::connect(&flow, &QOAuth2AuthorizationCodeFlow::error, &loop,
                     [&](const QString& code, const QString& description, const QUrl&) {
                         // A description "Bad code" with the code invalid_grant gives "Bad code
                         // (invalid_grant)"; without a description, the code alone is used.
                         error = (description.isEmpty() ? code : description + " (" + code + ")").toStdString();
                         loop.quit();
                     });
    QObject::connect(&flow, &QAbstractOAuth::requestFailed, &loop, [&](QAbstractOAuth::Error failure) {
        // A message that another handler has already set is kept rather than overwritten.
        if (error.empty())
            error = failure == QAbstractOAuth::Error::NetworkError
                        ? "cannot reach the token endpoint"
                        : "the answer of the token endpoint could not be used (error " +
                              std::to_string(static_cast<int>(failure)) + ")";
        loop.quit();
    });
    // Qt notes a refusal by the token endpoint only in its log: the provider's answer is read here.
    QObject::connect(&network, &QNetworkAccessManager::finished, &loop, [&](QNetworkReply* reply) {
        // Only failed replies from the token URL matter here; other replies are left to the flow.
        if (reply->url() != flow.accessTokenUrl() || reply->error() == QNetworkReply::NoError)
            return;
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        const QString code = answer.value("error").toString();
        const QString description = answer.value("error_description").toString();
        // A body without a JSON error field falls back to Qt's text for the network error.
        if (code.isEmpty())
            error = "the token endpoint answered: " + reply->errorString().toStdString();
        else
            error = (description.isEmpty() ? code : description + " (" + code + ")").toStdString();
        loop.quit();
    });
    // The timer has the loop as its context, so it cannot fire after this function returns; the
    // default of 5 minutes reads as 300 seconds.
    QTimer::singleShot(timeout, &loop, [&] {
        error = "no answer came within " + std::to_string(timeout.count() / 1000) + " seconds";
        loop.quit();
    });
    flow.grant();
    // grant may already have granted or set an error before this point; exec would then wait for
    // signals that have already passed, until the timer.
    if (error.empty() && flow.status() != QAbstractOAuth::Status::Granted)
        loop.exec();

    // The loop can also end with no error while the flow is not granted; that case is reported as
    // not completed.
    if (!error.empty() || flow.status() != QAbstractOAuth::Status::Granted)
        return Status::failure("The sign-in with " + provider.name +
                               " failed: " + (error.empty() ? std::string("it was not completed") : error) + ".");
    // obtainAccessToken renews only from a stored refresh token, so a sign-in without one could
    // not serve later checks.
    if (flow.refreshToken().isEmpty())
        return Status::failure("The sign-in with " + provider.name +
                               " gave no refresh token, so every check would need the browser again; the "
                               "provider entry may lack a scope or parameter that asks for offline access.");
    tokens.accessToken = flow.token().toStdString();
    tokens.refreshToken = flow.refreshToken().toStdString();
    tokens.expires = flow.expirationAt().isValid() ? flow.expirationAt().toUTC() : QDateTime();
    return Status::success();
}

} // namespace veltrane
