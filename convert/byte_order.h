// Numbers of two and four bytes as files store them.
#ifndef VELLUMKIT_CONVERT_BYTE_ORDER_H
#define VELLUMKIT_CONVERT_BYTE_ORDER_H

namespace vkc {
namespace readers {

inline unsigned le16(const unsigned char *p) { return p[0] | p[1] << 8; }
inline unsigned be16(const unsigned char *p) { return p[0] << 8 | p[1]; }
inline unsigned long le32(const unsigned char *p) { return p[0] | p[1] << 8 | p[2] << 16 | (unsigned long)p[3] << 24; }
inline unsigned long be32(const unsigned char *p) { return (unsigned long)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

} // namespace readers
} // namespace vkc

#endif
