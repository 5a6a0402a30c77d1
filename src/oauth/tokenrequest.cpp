/*
 * Sends the refresh_token grant to a provider's token endpoint as a form POST and reads the JSON
 * answer into OAuth2Tokens. The request is waited for in a local event loop. The answer is then
 * judged in order: a JSON error field is a refusal, a network error without an HTTP status means
 * the endpoint was unreachable, any status other than 200 is a failure, and so is a missing access
 * token.
 */
#include "oauth/tokenrequest.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace veltrane {

namespace {

// application/x-www-form-urlencoded: every byte but the unreserved ones escaped, so a '+' in a token
// is not read as a space.
QByteArray formBody(const std::vector<std::pair<std::string, std::string>>& fields) {
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        // For example, the field refresh_token with the value a+b becomes refresh_token=a%2Bb.
        body += QUrl::toPercentEncoding(QString::fromStdString(name)) + '=' +
                QUrl::toPercentEncoding(QString::fromStdString(value));
    }
    return body;
}

} // namespace

Status refreshAccessToken(const OAuth2Provider& provider, const std::string& refreshToken, OAuth2Tokens& tokens,
                          std::chrono::milliseconds timeout, bool* refused) {
    if (Status s = provider.usable(); !s.ok())
        return s;
    std::vector<std::pair<std::string, std::string>> fields{
        {"grant_type", "refresh_token"}, {"refresh_token", refreshToken}, {"client_id", provider.clientId}};
    // The secret is sent only when the entry has one, and the scope only when it is set; a public
    // client sends client_id alone.
    if (!provider.clientSecret.empty())
        fields.emplace_back("client_secret", provider.clientSecret);
    if (!provider.scope.empty())
        fields.emplace_back("scope", provider.scope);

    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QString::fromStdString(provider.tokenUrl)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    request.setRawHeader("Accept", "application/json");
    request.setTransferTimeout(static_cast<int>(timeout.count()));
    QNetworkReply* reply = network.post(request, formBody(fields));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit finished again, so exec would then never
    // return.
    if (!reply->isFinished())
        loop.exec();
    // deleteLater defers the deletion, so the reads below still work.
    reply->deleteLater();

    const QByteArray data = reply->readAll();
    const QJsonObject answer = QJsonDocument::fromJson(data).object();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const std::string where = "The token endpoint of " + provider.name;
    // The error field is checked before the HTTP status, so a 400 carrying invalid_grant counts as
    // a refusal and sets refused.
    if (answer.contains("error")) {
        if (refused)
            *refused = true;
        std::string text = answer.value("error").toString().toStdString();
        const QString description = answer.value("error_description").toString();
        if (!description.isEmpty())
            text = description.toStdString() + " (" + text + ")";
        return Status::failure(provider.name + " refused to renew the sign-in: " + text);
    }
    // Status 0 means no HTTP answer came at all; this case leaves refused unset.
    if (reply->error() != QNetworkReply::NoError && status == 0)
        return Status::failure("Cannot reach the token endpoint of " + provider.name + ": " +
                               reply->errorString().toStdString());
    if (status != 200)
        return Status::failure(where + " answered with HTTP status " + std::to_string(status) + ".");
    const QString access = answer.value("access_token").toString();
    if (access.isEmpty())
        return Status::failure(where + " gave no access token.");
    tokens.accessToken = access.toStdString();
    tokens.refreshToken = answer.value("refresh_token").toString().toStdString();
    // A number as the standard says, or a string as some providers send it.
    const int lifetime = answer.value("expires_in").toVariant().toInt();
    // An expires_in of 3600 or "3600" gives an expiry one hour from now; a missing or zero value
    // gives an invalid time, which obtainAccessToken does not keep.
    tokens.expires = lifetime > 0 ? QDateTime::currentDateTimeUtc().addSecs(lifetime) : QDateTime();
    return Status::success();
}

} // namespace veltrane
