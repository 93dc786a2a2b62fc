#pragma once

#include <QString>

// Keeps "Data/com.vns.users.ini" below a program folder in step with the
// template "Conf/com.vns.users.ini" that every installation replaces: a
// missing users file becomes a copy of the template; otherwise the keys of
// the transfer groups follow the template's key names (new keys take the
// template's value, keys the template dropped go, the rest keep the user's
// value). Other groups are never touched, nor is the template.
class VNMergeConf
{
public:
  explicit VNMergeConf(const QString& strProgramFolder);

  void Run();

private:
  bool MergeGroup(const QString& strGroup, class QSettings& users, class QSettings& conf);

  QString m_strProgramFolder;
  QString m_strTemplate;
  QString m_strUsers;
};
