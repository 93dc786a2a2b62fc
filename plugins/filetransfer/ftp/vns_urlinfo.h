/*
 * Declares a value type for one listing entry, with its data hidden behind a pointer. An entry
 * starts out invalid and becomes valid through a full constructor or its first setter. The static
 * comparisons order entries by one field for sorting.
 */
#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <memory>

class QUrlInfoPrivate;

// One entry of a directory listing. An entry that was never given a value is
// invalid; copies are deep.
class QUrlInfo
{
public:
  // Unix mode bits in octal, to be combined with |: 0644 is ReadOwner, WriteOwner, ReadGroup and
  // ReadOther. They are kept apart from the readable, writable and executable flags, and setting
  // one does not update the other.
  enum Permission {
    ReadOwner = 00400,
    WriteOwner = 00200,
    ExeOwner = 00100,
    ReadGroup = 00040,
    WriteGroup = 00020,
    ExeGroup = 00010,
    ReadOther = 00004,
    WriteOther = 00002,
    ExeOther = 00001
  };

  QUrlInfo();
  QUrlInfo(const QUrlInfo& other);
  QUrlInfo(const QString& name, int permissions, const QString& owner, const QString& group, qint64 size,
           const QDateTime& lastModified, const QDateTime& lastRead, bool isDir, bool isFile, bool isSymLink,
           bool isWritable, bool isReadable, bool isExecutable);
  QUrlInfo(const QUrl& url, int permissions, const QString& owner, const QString& group, qint64 size,
           const QDateTime& lastModified, const QDateTime& lastRead, bool isDir, bool isFile, bool isSymLink,
           bool isWritable, bool isReadable, bool isExecutable);
  QUrlInfo& operator=(const QUrlInfo& other);
  virtual ~QUrlInfo();

  virtual void setName(const QString& name);
  virtual void setDir(bool b);
  virtual void setFile(bool b);
  virtual void setSymLink(bool b);
  virtual void setOwner(const QString& s);
  virtual void setGroup(const QString& s);
  virtual void setSize(qint64 size);
  virtual void setWritable(bool b);
  virtual void setReadable(bool b);
  virtual void setPermissions(int p);
  virtual void setLastModified(const QDateTime& dt);
  // Not virtual, unlike the other setters, so a subclass cannot intercept it through a base
  // pointer.
  void setLastRead(const QDateTime& dt);

  bool isValid() const;
  QString name() const;
  int permissions() const;
  QString owner() const;
  QString group() const;
  qint64 size() const;
  QDateTime lastModified() const;
  QDateTime lastRead() const;
  bool isDir() const;
  bool isFile() const;
  bool isSymLink() const;
  bool isWritable() const;
  bool isReadable() const;
  bool isExecutable() const;

  // sortBy: 0 name, 1 last modification time, 2 size.
  static bool greaterThan(const QUrlInfo& i1, const QUrlInfo& i2, int sortBy);
  static bool lessThan(const QUrlInfo& i1, const QUrlInfo& i2, int sortBy);
  static bool equal(const QUrlInfo& i1, const QUrlInfo& i2, int sortBy);

  bool operator==(const QUrlInfo& other) const;
  bool operator!=(const QUrlInfo& other) const { return !operator==(other); }

private:
  // The setters must reach the data through this, as d may be null.
  QUrlInfoPrivate* Detach();
  // Null means invalid.
  std::unique_ptr<QUrlInfoPrivate> d;
};

// Lets entries travel in a QVariant, which needs the public default and copy constructors.
Q_DECLARE_METATYPE(QUrlInfo)
