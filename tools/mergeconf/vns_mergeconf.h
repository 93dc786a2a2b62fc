#pragma once

#include <QString>

// Keeps "Data/com.vns.users.ini" below a program folder in step with the
// template "Conf/com.vns.users.ini" that every installation replaces: a
// missing users file becomes a copy of the template; otherwise the keys of
// the transfer groups follow the template's key names (new keys take the
// template's value, keys the template dropped go, the rest keep the user's
// value). Other groups keep their bytes, and the template is never written;
// a template without any of the transfer groups is no template to follow,
// and a transfer group the template lacks, or the group a template cut short
// ends in (the text ends inside one of its lines or right after its header),
// loses no key. Lines are read as the settings library reads them, and the
// result is read back by the library before it is written: a merge that
// would not read as meant leaves the users file as it is.
class VNMergeConf
{
public:
  explicit VNMergeConf(const QString& strProgramFolder);

  void Run();

private:
  QString m_strProgramFolder;
  QString m_strTemplate;
  QString m_strUsers;
};
