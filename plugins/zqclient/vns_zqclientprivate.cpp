#include "vns_zqclient_p.h"

static VNZqClientPrivate* s_instance = nullptr;

VNZqClientPrivate::VNZqClientPrivate()
{
  s_instance = this;
}

VNZqClientPrivate::~VNZqClientPrivate()
{
  if (s_instance == this)
    s_instance = nullptr;
}

VNZqClientPrivate* VNZqClientPrivate::GetInstance()
{
  return s_instance;
}

void VNZqClientPrivate::Build(const VNParameters& properties)
{
  if (m_bBuilt)
    return;
  m_bBuilt = true;
  setWindowTitle(properties.value(QStringLiteral("application")).toString());
}

void VNZqClientPrivate::UpdateSettings()
{
}

void VNZqClientPrivate::ShowWindow(QString strAppKey)
{
  if (strAppKey == QLatin1String("ZAZivido Dize")) {
    showMinimized();
  } else if (strAppKey == QLatin1String("com.vns.zqclient")) {
    showNormal();
    activateWindow();
  }
}
