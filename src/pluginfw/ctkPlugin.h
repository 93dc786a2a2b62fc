/*
 * Declares the record kept for each installed plugin file, and the base of the framework's own
 * record. The constructor takes only framework, id and location; the friend classes fill in the
 * rest, after which start(), stop() and uninstall() move the state along.
 */
#pragma once

#include "ctkVersion.h"

#include <QFlags>
#include <QHash>
#include <QSharedPointer>
#include <QWeakPointer>

class ctkPluginActivator;
class ctkPluginContext;
class ctkPluginFrameworkContext;
class QPluginLoader;

// One installed plugin file: its manifest headers, its state and its activator.
class CTK_PLUGINFW_EXPORT ctkPlugin
{
public:
  // Each state is a bit of its own, so that a States value can hold several: STARTING | ACTIVE is
  // 0x28.
  enum State {
    UNINSTALLED = 0x00000001,
    INSTALLED = 0x00000002,
    RESOLVED = 0x00000004,
    STARTING = 0x00000008,
    STOPPING = 0x00000010,
    ACTIVE = 0x00000020
  };
  Q_DECLARE_FLAGS(States, State)

  enum StartOption {
    START_TRANSIENT = 0x00000001,
    START_ACTIVATION_POLICY = 0x00000002
  };
  Q_DECLARE_FLAGS(StartOptions, StartOption)

  enum StopOption {
    STOP_TRANSIENT = 0x00000001
  };
  Q_DECLARE_FLAGS(StopOptions, StopOption)

  virtual ~ctkPlugin();

  State getState() const;
  virtual void start(const StartOptions& options = START_ACTIVATION_POLICY);
  virtual void stop(const StopOptions& options = StopOptions());
  void uninstall();

  ctkPluginContext* getPluginContext() const;
  long getPluginId() const;
  QString getLocation() const;
  QHash<QString, QString> getHeaders() const;
  QString getSymbolicName() const;
  ctkVersion getVersion() const;

protected:
  ctkPlugin(ctkPluginFrameworkContext* framework, long id, const QString& location);

  friend class ctkPluginFrameworkContext;
  friend class ctkPluginFramework;
  friend class ctkPluginContext;
  friend class ctkPluginFrameworkFactory;

  ctkPluginFrameworkContext* m_framework;
  long m_id;
  QString m_location;
  QString m_symbolicName;
  ctkVersion m_version;
  QHash<QString, QString> m_headers;
  State m_state = INSTALLED;
  // Owned, as is m_context; both are deleted with the record.
  QPluginLoader* m_loader = nullptr;
  // Not owned: it is the library's root object, set by start() and cleared by stop() or a failed
  // start.
  ctkPluginActivator* m_activator = nullptr;
  ctkPluginContext* m_context = nullptr;
  // Weak, because a strong pointer to itself would keep the record alive for good.
  QWeakPointer<ctkPlugin> m_self;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ctkPlugin::States)
Q_DECLARE_OPERATORS_FOR_FLAGS(ctkPlugin::StartOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(ctkPlugin::StopOptions)

CTK_PLUGINFW_EXPORT QDebug operator<<(QDebug dbg, const ctkPlugin* plugin);
