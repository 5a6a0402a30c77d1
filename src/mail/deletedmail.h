#pragma once

#include "base/status.h"
#include "mail/keptcopy.h"

#include <QDateTime>
#include <QString>
#include <map>
#include <string>
#include <vector>

namespace veltrane {

// One kept copy of a message deleted from a server, as the "Deleted mail" window lists it.
struct DeletedCopy {
    QString path;
    QDateTime deleted;   // when it was deleted (from the file name)
    std::string mailbox; // user@server of the mailbox it came from
    std::string sender;  // the address of its From field
    std::string subject;
    std::string date;     // its Date field as the message list shows dates
    long long size = 0;   // the message's size on the server
    bool complete = true; // false: too large, only the header was kept
};

// The deleted-mail folder: a copy of each message is stored here, written and synced to disk
// before its DELE goes out, so a message is always on the server or on disk. Files are named
// by the time of deletion, the mailbox and the message's unique id (or a hash of its header):
// 20261211-093000_alice@pop.example_1a2b3c.eml. Older copies expire at start.
class DeletedMailFolder {
public:
    explicit DeletedMailFolder(QString folder);
    // deleted/ in the data folder.
    static QString defaultFolder();
    const QString& folder() const { return folder_; }

    // Stores one copy durably and returns its path in `path`. A header-only copy (complete
    // false) gets a first line saying so and naming the message's size. A pending copy is stored
    // under its name with ".pending" added: it is not listed until confirm() once the server has
    // removed the message.
    Status store(const QDateTime& when, const std::string& mailbox, const std::string& uniqueId,
                 const std::string& message, bool complete, long long size, QString* path = nullptr,
                 bool pending = false) const;
    // Gives a pending copy its final name; returns that in `path`.
    Status confirm(const QString& pendingPath, QString* path = nullptr) const;
    // Every copy, the newest first.
    std::vector<DeletedCopy> list() const;
    Status remove(const QString& path) const;
    // Removes the copies deleted more than `days` days before `now`, pending ones too; returns how
    // many listed copies went.
    int expire(const QDateTime& now, int days) const;
    // Removes the temporary files of stores that a crash or a kill stopped before they were whole.
    // Only for a process that holds the data folder's lock: another run's store looks the same.
    int removeUnfinishedWrites() const;

private:
    QString folder_;
};

// The copies of one deletion run, written into the folder as the messages arrive, each under a
// pending name (see DeletedMailFolder::store); sync() makes every copy ended since the last sync
// durable at once, so a batch of copies costs one wait for the disk.
class DeletedMailBatch : public CopyKeeper {
public:
    DeletedMailBatch(QString folder, QDateTime when, std::string mailbox);
    ~DeletedMailBatch() override;
    DeletedMailBatch(const DeletedMailBatch&) = delete;
    DeletedMailBatch& operator=(const DeletedMailBatch&) = delete;

    Status begin(const KeptCopy& copy) override;
    Status add(std::string_view bytes) override;
    Status end(const KeptCopy& copy) override;
    void abandon() override;
    Status sync() override;

    // The pending copies written, by item index.
    const std::map<int, QString>& pending() const { return pending_; }

private:
    Status failed(const char* what);

    QString folder_;
    QDateTime when_;
    std::string mailbox_;
    std::map<int, QString> pending_;
    bool unsynced_ = false;
    // The copy being written: its descriptor, temporary file and final name.
    int fd_ = -1;
    QByteArray temp_;
    QString name_;
};

// The header field that marks a copy holding the header alone.
inline constexpr const char* HeaderOnlyField = "X-Veltrane-Kept: header only; the message had ";

} // namespace veltrane
