#include "data/Transaction.h"

#include "data/Connection.h"

namespace data {

namespace {

// Undoes what the transaction did. The engine may have rolled back by itself already (a full
// disk, an I/O error); a ROLLBACK that fails leaves the connection closed.
void rollBack(Connection& connection, QList<TransactionFailure>* failures)
{
    Error error;
    if (!connection.rollback(&error) && failures)
        failures->append(TransactionFailure{QStringLiteral("ROLLBACK"), error});
}

} // namespace

QString commitDoubtText(CommitDoubt doubt)
{
    switch (doubt) {
    case CommitDoubt::Landed: return QStringLiteral("与数据库服务器的连接在保存时断开。重新连接后查明：数据已经保存。");
    case CommitDoubt::NotLanded:
        return QStringLiteral(
            "对不起，与数据库服务器的连接在保存时断开，数据没有保存!您填写的内容仍然保留，请稍后再试。");
    case CommitDoubt::Unknown:
        return QStringLiteral("对不起，与数据库服务器的连接在保存时断开，无法查明数据是否已经保存!"
                              "请在网络恢复后刷新列表查看，确认没有保存再重新录入。");
    case CommitDoubt::None: break;
    }
    return QString();
}

bool runInTransaction(Connection& connection, const std::function<bool()>& work, QList<TransactionFailure>* failures)
{
    if (connection.inTransaction())
        return work();
    Error error;
    if (!connection.begin(&error)) {
        if (failures)
            failures->append(TransactionFailure{connection.beginStatement(), error});
        return false;
    }
    if (!work()) {
        rollBack(connection, failures);
        return false;
    }
    CommitDoubt doubt = CommitDoubt::None;
    const bool committed = connection.commit(&error, &doubt);
    if (doubt != CommitDoubt::None) {
        // The answer to the COMMIT was lost: what is known of it is told, and only a commit a new
        // connection saw counts as saved.
        if (failures)
            failures->append(TransactionFailure{QStringLiteral("COMMIT"),
                                                Error{1, commitDoubtText(doubt), ErrorKind::ConnectionLost}, doubt});
        return committed;
    }
    if (committed)
        return true;
    if (failures)
        failures->append(TransactionFailure{QStringLiteral("COMMIT"), error});
    rollBack(connection, failures);
    return false;
}

} // namespace data
