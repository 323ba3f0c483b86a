#include "platform/error_text.h"

#include <cerrno>

namespace zol::platform {

std::string errorText(int e) {
    switch (e) {
    case 0: return "sin error";
    case ENOENT: return "no existe";
    case EACCES:
    case EPERM: return "sin permiso";
    case ENOTDIR: return "una parte de la ruta no es una carpeta";
    case EISDIR: return "es una carpeta";
    case EEXIST: return "ya existe";
    case ENOTEMPTY: return "la carpeta no está vacía";
    case ENOSPC: return "disco lleno";
    case EDQUOT: return "cuota de disco agotada";
    case EROFS: return "disco de solo lectura";
    case ENAMETOOLONG: return "nombre demasiado largo";
    case ELOOP: return "demasiados enlaces seguidos";
    case EIO: return "error de lectura o escritura del disco";
    case EMFILE:
    case ENFILE: return "demasiados archivos abiertos";
    case ENOMEM: return "memoria insuficiente";
    case EBUSY:
    case ETXTBSY: return "en uso";
    case EXDEV: return "está en otro disco";
    case EINVAL: return "nombre o valor no válido";
    case EFBIG: return "archivo demasiado grande";
    case ENXIO:
    case ENODEV: return "el dispositivo no está";
    case EAGAIN: return "no disponible ahora";
    case EINTR: return "interrumpido";
    case ESTALE: return "el disco de red ya no responde";
    case ETIMEDOUT: return "tiempo de espera agotado";
    default: return "error del sistema " + std::to_string(e);
    }
}

std::string errorText(const std::error_code& code) {
    if (code.category() == std::generic_category() || code.category() == std::system_category())
        return errorText(code.value());
    return "error " + std::to_string(code.value());
}

} // namespace zol::platform
