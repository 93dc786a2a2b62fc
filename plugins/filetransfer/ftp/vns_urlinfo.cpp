/*
 * Keeps the data of one directory-listing entry behind a pointer that stays null until a value is
 * given, and that null pointer is what makes an entry invalid. The setters go through Detach(),
 * which creates the data on first use, while the getters fall back to defaults when there is none.
 * Copying and assignment duplicate the data, so two entries never share it. Sorting compares one
 * chosen field, whereas operator== compares the whole content.
 */
#include "vns_urlinfo.h"

#include <QFileInfo>

class QUrlInfoPrivate
{
public:
  QString strName;
  int nPermissions = 0;
  QString strOwner;
  QString strGroup;
  qint64 nSize = 0;
  QDateTime dtLastModified;
  QDateTime dtLastRead;
  bool bDir = false;
  bool bFile = false;
  bool bSymLink = false;
  bool bWritable = false;
  bool bReadable = false;
  bool bExecutable = false;

  // Covers every field above; a field added to the class must be added here too, or entries that
  // differ only in it compare equal.
  bool operator==(const QUrlInfoPrivate& o) const
  {
    return strName == o.strName && nPermissions == o.nPermissions && strOwner == o.strOwner &&
           strGroup == o.strGroup && nSize == o.nSize && dtLastModified == o.dtLastModified &&
           dtLastRead == o.dtLastRead && bDir == o.bDir && bFile == o.bFile && bSymLink == o.bSymLink &&
           bWritable == o.bWritable && bReadable == o.bReadable && bExecutable == o.bExecutable;
  }
};

QUrlInfo::QUrlInfo() = default;

// A null source stays null, so the copy of an invalid entry is invalid too.
QUrlInfo::QUrlInfo(const QUrlInfo& other)
    : d(other.d ? std::make_unique<QUrlInfoPrivate>(*other.d) : nullptr)
{
}

// The data is created whatever the arguments are, so the entry is valid even with an empty name.
QUrlInfo::QUrlInfo(const QString& name, int permissions, const QString& owner, const QString& group, qint64 size,
                   const QDateTime& lastModified, const QDateTime& lastRead, bool isDir, bool isFile,
                   bool isSymLink, bool isWritable, bool isReadable, bool isExecutable)
    : d(std::make_unique<QUrlInfoPrivate>())
{
  d->strName = name;
  d->nPermissions = permissions;
  d->strOwner = owner;
  d->strGroup = group;
  d->nSize = size;
  d->dtLastModified = lastModified;
  d->dtLastRead = lastRead;
  d->bDir = isDir;
  d->bFile = isFile;
  d->bSymLink = isSymLink;
  d->bWritable = isWritable;
  d->bReadable = isReadable;
  d->bExecutable = isExecutable;
}

// Only the last part of the path becomes the name: "/pub/a.txt" gives "a.txt", while "/pub/" gives
// an empty name.
QUrlInfo::QUrlInfo(const QUrl& url, int permissions, const QString& owner, const QString& group, qint64 size,
                   const QDateTime& lastModified, const QDateTime& lastRead, bool isDir, bool isFile,
                   bool isSymLink, bool isWritable, bool isReadable, bool isExecutable)
    : QUrlInfo(QFileInfo(url.path()).fileName(), permissions, owner, group, size, lastModified, lastRead, isDir,
               isFile, isSymLink, isWritable, isReadable, isExecutable)
{
}

QUrlInfo& QUrlInfo::operator=(const QUrlInfo& other)
{
  // The new copy is made before reset() frees the old data, so a failed allocation leaves this
  // entry as it was.
  if (this != &other)
    d.reset(other.d ? new QUrlInfoPrivate(*other.d) : nullptr);
  return *this;
}

// Defined here, where QUrlInfoPrivate is complete, because unique_ptr cannot delete an incomplete
// type.
QUrlInfo::~QUrlInfo() = default;

// Nothing is shared, so there is nothing to separate; the call only makes sure that data exists,
// which turns an invalid entry into a valid one.
QUrlInfoPrivate* QUrlInfo::Detach()
{
  if (!d)
    d = std::make_unique<QUrlInfoPrivate>();
  return d.get();
}

// Even a setter that stores a default, such as setDir(false), makes the entry valid.
void QUrlInfo::setName(const QString& name) { Detach()->strName = name; }
void QUrlInfo::setDir(bool b) { Detach()->bDir = b; }
void QUrlInfo::setFile(bool b) { Detach()->bFile = b; }
void QUrlInfo::setSymLink(bool b) { Detach()->bSymLink = b; }
void QUrlInfo::setOwner(const QString& s) { Detach()->strOwner = s; }
void QUrlInfo::setGroup(const QString& s) { Detach()->strGroup = s; }
void QUrlInfo::setSize(qint64 size) { Detach()->nSize = size; }
void QUrlInfo::setWritable(bool b) { Detach()->bWritable = b; }
void QUrlInfo::setReadable(bool b) { Detach()->bReadable = b; }
void QUrlInfo::setPermissions(int p) { Detach()->nPermissions = p; }
void QUrlInfo::setLastModified(const QDateTime& dt) { Detach()->dtLastModified = dt; }
void QUrlInfo::setLastRead(const QDateTime& dt) { Detach()->dtLastRead = dt; }

bool QUrlInfo::isValid() const { return d != nullptr; }
QString QUrlInfo::name() const { return d ? d->strName : QString(); }
int QUrlInfo::permissions() const { return d ? d->nPermissions : 0; }
QString QUrlInfo::owner() const { return d ? d->strOwner : QString(); }
QString QUrlInfo::group() const { return d ? d->strGroup : QString(); }
qint64 QUrlInfo::size() const { return d ? d->nSize : 0; }
QDateTime QUrlInfo::lastModified() const { return d ? d->dtLastModified : QDateTime(); }
QDateTime QUrlInfo::lastRead() const { return d ? d->dtLastRead : QDateTime(); }
bool QUrlInfo::isDir() const { return d && d->bDir; }
bool QUrlInfo::isFile() const { return d && d->bFile; }
bool QUrlInfo::isSymLink() const { return d && d->bSymLink; }
bool QUrlInfo::isWritable() const { return d && d->bWritable; }
bool QUrlInfo::isReadable() const { return d && d->bReadable; }
bool QUrlInfo::isExecutable() const { return d && d->bExecutable; }

// Names compare by character code and thus by case: "a.txt" is greater than "B.txt". An unknown
// sortBy gives false both ways, which leaves the order of entries undecided.
bool QUrlInfo::greaterThan(const QUrlInfo& i1, const QUrlInfo& i2, int sortBy)
{
  switch (sortBy) {
  case 0:
    return i1.name() > i2.name();
  case 1:
    return i1.lastModified() > i2.lastModified();
  case 2:
    return i1.size() > i2.size();
  default:
    return false;
  }
}

// Strict: equal entries are not less than each other.
bool QUrlInfo::lessThan(const QUrlInfo& i1, const QUrlInfo& i2, int sortBy)
{
  // The arguments are swapped rather than the result negated, since a negation would be true for
  // equal entries and break sorting.
  return greaterThan(i2, i1, sortBy);
}

// Looks at the sort field alone, so different entries can be equal here. With an unknown sortBy
// even an entry and itself are not.
bool QUrlInfo::equal(const QUrlInfo& i1, const QUrlInfo& i2, int sortBy)
{
  switch (sortBy) {
  case 0:
    return i1.name() == i2.name();
  case 1:
    return i1.lastModified() == i2.lastModified();
  case 2:
    return i1.size() == i2.size();
  default:
    return false;
  }
}

// Two invalid entries are equal; an invalid one differs from a valid one that holds only defaults.
bool QUrlInfo::operator==(const QUrlInfo& other) const
{
  if (!d || !other.d)
    return !d && !other.d;
  return *d == *other.d;
}
