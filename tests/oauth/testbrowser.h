#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <vector>

namespace veltrane::test {

// Stands in for the user's browser: fetches the sign-in page and follows its redirects, which lead
// back to the program's loopback listener.
class TestBrowser {
public:
    void open(const QUrl& url) {
        opened.push_back(url);
        fetch(url);
    }
    std::vector<QUrl> opened;
    std::vector<QUrl> visited;

private:
    void fetch(const QUrl& url) {
        visited.push_back(url);
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = network_.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            const QUrl next = reply->header(QNetworkRequest::LocationHeader).toUrl();
            reply->deleteLater();
            if (next.isValid())
                fetch(next);
        });
    }
    QNetworkAccessManager network_;
};

} // namespace veltrane::test
