#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// One running program per session bus. The first start owns the bus name (the desktop
// entry's id) and serves the desktop's org.freedesktop.Application interface at the
// matching object path; a later start finds the name taken, asks the owner to come
// forward (Activate) and ends. Without a session bus every start runs on its own, and so
// does a later start whose owner did not answer within 3 seconds.
class SingleInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    enum Role {
        First,  // owns the name: the program runs and answers later starts
        Second, // another start owns it: ask it to come forward, then end
        NoBus,  // no session bus: the program runs on its own
    };

    SingleInstance(const QString &service, const QDBusConnection &bus, QObject *parent = nullptr);
    ~SingleInstance() override;

    Role role() const { return mRole; }
    // "/org/example/vamlox" for "org.example.vamlox".
    static QString ObjectPath(const QString &service);

    // A second start asks the first to come forward; true when it answered within 3 s.
    bool ActivateFirst() const;

public slots:
    // The desktop's activation requests; each asks the window to come forward (the
    // program opens no files and has no actions).
    Q_SCRIPTABLE void Activate(const QVariantMap &platformData);
    Q_SCRIPTABLE void Open(const QStringList &uris, const QVariantMap &platformData);
    Q_SCRIPTABLE void ActivateAction(const QString &name, const QVariantList &parameter,
                                     const QVariantMap &platformData);

signals:
    void activateRequested();

private:
    QString mService;
    QDBusConnection mBus;
    Role mRole = NoBus;
};
