#include "singleinstance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace {
const QString kInterface = QStringLiteral("org.freedesktop.Application");
// A first start that does not answer within this time is taken as stuck: the second one
// then runs on its own rather than leave the user without a window.
constexpr int kAnswerWaitMs = 3000;
} // namespace

SingleInstance::SingleInstance(const QString &service, const QDBusConnection &bus, QObject *parent)
    : QObject(parent), mService(service), mBus(bus)
{
    if (!mBus.isConnected() || !mBus.interface())
        return; // NoBus
    // The object first, so that whoever sees the name owned finds it served.
    if (!mBus.registerObject(ObjectPath(mService), this, QDBusConnection::ExportScriptableSlots))
        return;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = mBus.interface()->registerService(
        mService, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        mRole = First;
        return;
    }
    mBus.unregisterObject(ObjectPath(mService));
    // Taken by another program only when someone owns it now; any other failure runs alone.
    if (mBus.interface()->isServiceRegistered(mService).value())
        mRole = Second;
}

SingleInstance::~SingleInstance()
{
    if (mRole != First)
        return;
    mBus.unregisterObject(ObjectPath(mService));
    mBus.interface()->unregisterService(mService);
}

QString SingleInstance::ObjectPath(const QString &service)
{
    QString path = QLatin1Char('/') + service;
    path.replace(QLatin1Char('.'), QLatin1Char('/')).replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

bool SingleInstance::ActivateFirst() const
{
    QDBusMessage call = QDBusMessage::createMethodCall(mService, ObjectPath(mService), kInterface,
                                                       QStringLiteral("Activate"));
    call << QVariantMap();
    const QDBusMessage answer = mBus.call(call, QDBus::Block, kAnswerWaitMs);
    return answer.type() == QDBusMessage::ReplyMessage;
}

void SingleInstance::Activate(const QVariantMap &platformData)
{
    Q_UNUSED(platformData);
    emit activateRequested();
}

void SingleInstance::Open(const QStringList &uris, const QVariantMap &platformData)
{
    Q_UNUSED(uris);
    Activate(platformData);
}

void SingleInstance::ActivateAction(const QString &name, const QVariantList &parameter,
                                    const QVariantMap &platformData)
{
    Q_UNUSED(name);
    Q_UNUSED(parameter);
    Activate(platformData);
}
