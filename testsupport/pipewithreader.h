#ifndef PIPEWITHREADER_H
#define PIPEWITHREADER_H

#include <QString>

// A named pipe at a path whose read end the test holds open without blocking,
// with room for a megabyte: a writer that opens the path never waits, so a
// test of code that should refuse the pipe cannot hang when the code does not.
class PipeWithReader
{
public:
    explicit PipeWithReader(const QString& path);
    ~PipeWithReader();
    PipeWithReader(const PipeWithReader&) = delete;
    PipeWithReader& operator=(const PipeWithReader&) = delete;

    bool isValid() const { return m_readEnd >= 0; }
    // True while the path is still this pipe and nobody has written into it.
    bool isUntouched() const;

private:
    QString m_path;
    int m_readEnd = -1;
};

#endif
