# Tavelo DJ - separador de pistas (Demucs, MIT)
# Written into the engine folder by the program and run by its private interpreter.
#   descarga:   python zol_separar.py --descargar MODELO
#   separacion: python zol_separar.py ENTRADA.wav CARPETA_SALIDA MODELO
# Every line goes out flushed: the program follows them while the script runs.
import os
import sys

NOMBRES = {
    "vocals": "voz",
    "drums": "bateria",
    "bass": "bajo",
    "other": "otros",
    "guitar": "guitarra",
    "piano": "piano",
}


def decir(texto):
    print(texto, flush=True)


def descargar(modelo):
    from demucs.pretrained import get_model
    decir("ETAPA descargando modelo " + modelo)
    get_model(modelo)
    decir("HECHO")
    return 0


def separar(entrada, salida, modelo):
    import numpy as np
    import soundfile as sf
    import torch
    from demucs.apply import apply_model
    from demucs.pretrained import get_model

    try:
        cpus = os.cpu_count() or 2
    except Exception:
        cpus = 2
    torch.set_num_threads(max(1, cpus - 1))

    decir("ETAPA cargando modelo")
    model = get_model(modelo)
    model.eval()

    decir("ETAPA leyendo audio")
    datos, frecuencia = sf.read(entrada, dtype="float32", always_2d=True)
    if frecuencia != model.samplerate:
        decir("ERROR frecuencia %d distinta de %d" % (frecuencia, model.samplerate))
        return 2

    wav = torch.from_numpy(np.ascontiguousarray(datos.T))
    ref = wav.mean(0)
    media = ref.mean()
    desviacion = ref.std() + 1e-8
    wav = (wav - media) / desviacion

    decir("ETAPA separando")
    with torch.no_grad():
        fuentes = apply_model(model, wav[None], device="cpu", shifts=1, split=True,
                              overlap=0.25, progress=True)[0]
    fuentes = fuentes * desviacion + media

    decir("ETAPA guardando")
    for fuente, nombre in zip(fuentes, model.sources):
        pista = NOMBRES.get(nombre, nombre)
        muestras = np.clip(fuente.cpu().numpy().T, -1.0, 1.0)
        sf.write(os.path.join(salida, pista + ".flac"), muestras, frecuencia,
                 format="FLAC", subtype="PCM_16")
    decir("HECHO")
    return 0


def main(argumentos):
    if len(argumentos) >= 2 and argumentos[0] == "--descargar":
        return descargar(argumentos[1])
    if len(argumentos) != 3:
        decir("ERROR uso: zol_separar.py ENTRADA.wav CARPETA_SALIDA MODELO")
        return 1
    return separar(argumentos[0], argumentos[1], argumentos[2])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
