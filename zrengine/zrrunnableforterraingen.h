#ifndef ZRRUNNABLEFORTERRAINGEN_H
#define ZRRUNNABLEFORTERRAINGEN_H

#include "zrengine_global.h"

#include <QList>
#include <QMutex>
#include <QRunnable>
#include <QString>

class QImage;

namespace Zr {

// One tile of a height-map terrain, turned on a pool thread into the vertex,
// normal, texture-coordinate and index arrays of its buffers and its height grid.
class ZRENGINE_EXPORT ZrRunnableForTerrainGen : public QRunnable
{
public:
    // Takes ownership of the image object; its pixels stay the height map's.
    ZrRunnableForTerrainGen(const int& col, const int& row, const int& cols, const int& rows,
                            QImage* pieceImage, const float& pieceXSize, const float& pieceZSize,
                            const float& maxHeight);
    ~ZrRunnableForTerrainGen() override;

    void run() override;
    bool isFinished();

    const int& col() const { return m_col; }
    const int& row() const { return m_row; }
    const QString& error() const { return m_error; }
    const QList<float>& vertices() const { return m_vertices; }
    const QList<float>& textureCoords() const { return m_textureCoords; }
    const QList<float>& normals() const { return m_normals; }
    const QList<quint32>& indices() const { return m_indices; }
    const QList<QList<float>>& heights() const { return m_heights; }

    static void heightsFromImage(const QImage* image, const float& maxHeight,
                                 QList<QList<float>>& heights);
    // Outside the grid the height is 0.
    static float heightAt(const int& x, const int& z, const QList<QList<float>>& heights);
    static void normalAt(const int& x, const int& z, const QList<QList<float>>& heights,
                         float* normal);

private:
    bool generateTerrainPiece();

    int m_col;
    int m_row;
    int m_cols;
    int m_rows;
    QImage* m_pieceImage;
    float m_pieceXSize;
    float m_pieceZSize;
    float m_maxHeight;
    QMutex m_locker;
    bool m_finished = false;
    QString m_error;
    QList<float> m_vertices;
    QList<float> m_textureCoords;
    QList<float> m_normals;
    QList<quint32> m_indices;
    QList<QList<float>> m_heights;
};

} // namespace Zr

#endif
