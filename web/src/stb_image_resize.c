/* stb_image_resize's code, which Debian's libstb holds for the native
   build, compiled here from the same header. */
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>
