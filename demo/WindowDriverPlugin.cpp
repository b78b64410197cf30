// SPDX-License-Identifier: GPL-3.0-or-later
// Loaded into the program at start-up by the application object, when the environment asks for
// it (QT_QPA_GENERIC_PLUGINS=velnarodrive:SOCKET), so the copy driven is the program as users
// run it.
#include "WindowDriver.h"

#include <QGenericPlugin>

class WindowDriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "velnarodrive.json")
public:
    // socketName is what follows the plug-in's key in QT_QPA_GENERIC_PLUGINS.
    QObject* create(const QString& key, const QString& socketName) override
    {
        if (key.compare(QLatin1String("velnarodrive"), Qt::CaseInsensitive) != 0 || socketName.isEmpty())
            return nullptr;
        return new WindowDriver(socketName);
    }
};

#include "WindowDriverPlugin.moc"
