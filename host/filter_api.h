/*
 * velmark filter host interface.
 *
 * The records, callbacks, suites and constants that pass between an image
 * editor ("the host") and a filter module such as velmark.8bf. Usable from C
 * and C++. Hosts and modules built from this header agree on every layout.
 *
 * Conventions
 *  - All integers are in the machine's byte order; 8 bits per plane.
 *  - Rectangles are half-open: right and bottom are one past the last pixel.
 *  - Fixed-point numbers are 16.16 (0x00010000 = 1.0).
 *  - Pixel buffers are interleaved: the planes of a pixel are consecutive
 *    bytes; rows are top to bottom.
 *  - A record pointer, a callback or a suite may be null when the host does
 *    not offer it; the module tests before it calls.
 *  - Callbacks carry no context argument: a host runs one filter call at a
 *    time on one thread and keeps its state where its callbacks find it.
 */
#ifndef VELMARK_FILTER_API_H
#define VELMARK_FILTER_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Selectors: the steps of a filter run, passed to PluginMain.               */
/* ------------------------------------------------------------------------ */
enum {
    filterSelectorAbout = 0,      /* show the about box (record: AboutRecord) */
    filterSelectorParameters = 1, /* the user will see the filter's dialog */
    filterSelectorPrepare = 2,    /* nothing to prepare */
    filterSelectorStart = 3,      /* read parameters, render, request area */
    filterSelectorContinue = 4,   /* write the image */
    filterSelectorFinish = 5      /* hand back the scripting parameters */
};

/* Result codes written into PluginMain's 16-bit result word. */
enum {
    noErr = 0,
    memFullErr = -108,            /* a failure the protocol leaves open, e.g. no memory */
    userCanceledErr = -128,       /* the user cancelled, or the abort test fired */
    filterBadParameters = -30100  /* unknown selector or unusable record */
};

/* filterCase: the kind of layer the host hands over. */
enum {
    filterCaseUnsupported = -1,
    filterCaseFlatImageNoSelection = 1,
    filterCaseFlatImageWithSelection = 2,
    filterCaseFloatingSelection = 3,
    filterCaseEditableTransparencyNoSelection = 4,
    filterCaseEditableTransparencyWithSelection = 5,
    filterCaseProtectedTransparencyNoSelection = 6,
    filterCaseProtectedTransparencyWithSelection = 7
};

/* imageMode values (also the bit order of the 'mode' property). */
enum {
    plugInModeBitmap = 0,
    plugInModeGrayScale = 1,
    plugInModeIndexedColor = 2,
    plugInModeRGBColor = 3,
    plugInModeCMYKColor = 4,
    plugInModeHSLColor = 5,
    plugInModeHSBColor = 6,
    plugInModeMultichannel = 7,
    plugInModeDuotone = 8,
    plugInModeLabColor = 9
};

/* Filter case info ('fici' property): data handling and flag bits. */
enum {
    filterDataHandlingCantFilter = 0,
    filterDataHandlingNone = 1
};
enum {
    PIFilterDontCopyToDestinationBit = 0,
    PIFilterWorksWithBlankDataBit = 1,
    PIFilterFiltersLayerMaskBit = 2
};

/* Padding values for maskPadding and inputPadding. */
enum {
    plugInWantsEdgeReplication = -1,
    plugInDoesNotWantPadding = -2,
    plugInWantsErrorOnBoundsException = -3
};

/* Colour services. */
enum {
    plugIncolorServicesChooseColor = 0
};
enum {
    plugIncolorServicesRGBSpace = 0,
    plugIncolorServicesHSBSpace = 1,
    plugIncolorServicesCMYKSpace = 2,
    plugIncolorServicesGraySpace = 4,
    plugIncolorServicesHSLSpace = 5
};

/* Scripting: recordInfo values and the types used by the module. */
enum {
    plugInDialogOptional = 0,
    plugInDialogRequired = 1,
    plugInDialogNone = 2
};

/* Four-character codes as 32-bit integers: 'prst' = 0x70727374. */
#define VM_FOURCC(a, b, c, d) \
    ((uint32_t)(uint8_t)(a) << 24 | (uint32_t)(uint8_t)(b) << 16 | \
     (uint32_t)(uint8_t)(c) << 8 | (uint32_t)(uint8_t)(d))

/* (Every code here starts with an ASCII character, so it fits an enum.) */
enum {
    keyPreset = 0x70727374,          /* 'prst' */
    typeText = 0x54455854,           /* 'TEXT' */
    typeNull = 0x6E756C6C,           /* 'null' */
    typeImageReference = 0x23496D52  /* '#ImR' */
};

/* Resources the host reads through PluginResource. */
enum {
    resourceTypePIPL = 0x5049504C,   /* 'PIPL' */
    resourceTypeAETE = 0x41455445,   /* 'AETE' */
    resourceIdFilter = 16000
};

/* Channel-ports suite: name and version acquired through sSPBasic. */
#define kChannelPortsSuiteName "Photoshop ChannelPorts Suite for Plug-ins"
#define kChannelPortsSuiteVersion 3

/* ------------------------------------------------------------------------ */
/* Basic types                                                               */
/* ------------------------------------------------------------------------ */
typedef uint8_t Boolean8;
typedef int32_t Fixed16;             /* 16.16 fixed point */
typedef uint8_t FilterColor[4];      /* one colour in the image's mode, one byte a component */
typedef uint8_t Str255[256];         /* length byte, then up to 255 bytes */
typedef uint32_t DescriptorKeyID;    /* four-character code */
typedef uint32_t DescType;           /* four-character code */

typedef struct VRect {
    int32_t top;
    int32_t left;
    int32_t bottom;
    int32_t right;
} VRect;

/* A movable memory block of the host (descriptors are such blocks). */
typedef struct HostBlock* HostHandle;

/* The host's window for dialog parents. */
typedef struct PlatformData {
    void* hwnd; /* the host's top-level GtkWindow* when the host runs GTK3 in
                   this process, else null */
} PlatformData;

/* ------------------------------------------------------------------------ */
/* Callbacks                                                                 */
/* ------------------------------------------------------------------------ */
typedef Boolean8 (*TestAbortProc)(void);                  /* true: stop */
typedef void (*ProgressProc)(int32_t done, int32_t total);
typedef int16_t (*AdvanceStateProc)(void);                /* 0 on success */
typedef void (*ProcessEventProc)(void* event);

typedef struct ColorServicesInfo {
    int32_t infoSize;            /* sizeof(ColorServicesInfo) */
    int16_t selector;            /* plugIncolorServicesChooseColor */
    int16_t sourceSpace;         /* colour space of colorComponents on entry */
    int16_t resultSpace;         /* colour space wanted on return */
    Boolean8 resultGamutValid;
    Boolean8 resultInGamut;
    int16_t colorComponents[4];  /* in: current colour; out: chosen colour */
    const uint8_t* pickerPrompt; /* Str255 or null */
} ColorServicesInfo;
typedef int16_t (*ColorServicesProc)(ColorServicesInfo* info); /* 0: chosen */

/* Pixel map handed to displayPixels. */
typedef struct DisplayPixelMask {
    struct DisplayPixelMask* next;
    void* maskData;
    int32_t rowBytes;
    int32_t colBytes;
    int32_t maskDescription;      /* 0: simple transparency mask */
} DisplayPixelMask;

typedef struct DisplayPixelMap {
    int32_t version;              /* 1 */
    VRect bounds;
    int32_t imageMode;
    int32_t rowBytes;
    int32_t colBytes;
    int32_t planeBytes;
    void* baseAddr;
    void* mat;                    /* colour matrix: always null here */
    DisplayPixelMask* masks;
} DisplayPixelMap;

/* platformContext: the cairo_t* of the device context to paint on. */
typedef int16_t (*DisplayPixelsProc)(const DisplayPixelMap* source, const VRect* srcRect,
                                     int32_t dstRow, int32_t dstCol, void* platformContext);

/* ------------------------------------------------------------------------ */
/* Handle procedures                                                         */
/* ------------------------------------------------------------------------ */
typedef struct HandleProcs {
    int16_t handleProcsVersion;
    int16_t numHandleProcs;
    HostHandle (*newProc)(int32_t size);
    void (*disposeProc)(HostHandle h);
    int32_t (*getSizeProc)(HostHandle h);
    void* (*lockProc)(HostHandle h);
    void (*unlockProc)(HostHandle h);
} HandleProcs;

/* ------------------------------------------------------------------------ */
/* Scripting descriptors                                                     */
/* ------------------------------------------------------------------------ */
typedef struct ReadDescriptorToken* PIReadDescriptor;
typedef struct WriteDescriptorToken* PIWriteDescriptor;

typedef struct ReadDescriptorProcs {
    int16_t readDescriptorProcsVersion;
    int16_t numReadDescriptorProcs;
    /* keys: the keys the module wants, terminated by 0; null on failure */
    PIReadDescriptor (*openReadDescriptorProc)(HostHandle descriptor, const DescriptorKeyID* keys);
    int16_t (*closeReadDescriptorProc)(PIReadDescriptor token);
    /* true while another key was found */
    Boolean8 (*getKeyProc)(PIReadDescriptor token, DescriptorKeyID* key, DescType* type, int32_t* flags);
    /* 0 when the string was read into out (length byte + bytes) */
    int16_t (*getStringProc)(PIReadDescriptor token, Str255 out);
} ReadDescriptorProcs;

typedef struct WriteDescriptorProcs {
    int16_t writeDescriptorProcsVersion;
    int16_t numWriteDescriptorProcs;
    PIWriteDescriptor (*openWriteDescriptorProc)(void);
    int16_t (*closeWriteDescriptorProc)(PIWriteDescriptor token, HostHandle* descriptor);
    int16_t (*putStringProc)(PIWriteDescriptor token, DescriptorKeyID key, const uint8_t* str255);
} WriteDescriptorProcs;

typedef struct DescriptorParameters {
    int16_t descriptorParametersVersion;
    int16_t playInfo;
    int16_t recordInfo;           /* plugInDialogOptional, ... */
    HostHandle descriptor;        /* the action's descriptor, or null */
    WriteDescriptorProcs* writeDescriptorProcs;
    ReadDescriptorProcs* readDescriptorProcs;
} DescriptorParameters;

/* ------------------------------------------------------------------------ */
/* Document information and the channel-ports suite ("Show all layers")      */
/* ------------------------------------------------------------------------ */
typedef struct ChannelPortRec* ChannelPort;

typedef struct ChannelInfo {
    ChannelPort port;
    int32_t depth;                /* bits per pixel of the channel: 8 */
    const char* name;             /* for display; may be null */
    struct ChannelInfo* next;
} ChannelInfo;

typedef struct DocumentInfo {
    ChannelInfo* mergedCompositeChannels;
    ChannelInfo* mergedTransparency;
    ChannelInfo* alphaChannels;
} DocumentInfo;

typedef struct PixelMemoryDesc {
    void* data;
    int32_t rowBits;
    int32_t colBits;
    int32_t bitOffset;
    int32_t depth;
} PixelMemoryDesc;

typedef struct ChannelPortsSuite {
    /* 0 on success; *canRead true when the port can be read */
    int32_t (*CanRead)(ChannelPort port, Boolean8* canRead);
    /* reads rect at level (0 = full resolution) into dest; 0 on success */
    int32_t (*ReadPixelsFromLevel)(ChannelPort port, int32_t level, const VRect* rect,
                                   const PixelMemoryDesc* dest);
} ChannelPortsSuite;

typedef struct BasicSuite {
    /* 0 on success; *suite points at the suite's function table */
    int32_t (*AcquireSuite)(const char* name, int32_t version, const void** suite);
    int32_t (*ReleaseSuite)(const char* name, int32_t version);
} BasicSuite;

/* ------------------------------------------------------------------------ */
/* The records                                                               */
/* ------------------------------------------------------------------------ */
typedef struct AboutRecord {
    PlatformData* platformData;
    BasicSuite* sSPBasic;
} AboutRecord;

typedef struct FilterRecord {
    /* What the host hands over. */
    PlatformData* platformData;
    int16_t filterCase;
    int16_t imageMode;
    VRect filterRect;             /* the area to filter */
    int16_t planes;               /* planes of the layer = inLayerPlanes + transparency + non-layer */
    int16_t inLayerPlanes;        /* colour planes */
    int16_t inTransparencyMask;   /* 1 when a transparency plane follows the colour planes */
    int16_t inNonLayerPlanes;     /* extra planes after the transparency */
    FilterColor foreColor;        /* foreground colour in the image's mode */
    FilterColor backColor;

    /* Input request (preview) and delivery. */
    VRect inRect;
    int16_t inLoPlane;
    int16_t inHiPlane;
    Fixed16 inputRate;
    int16_t inputPadding;
    const void* inData;
    int32_t inRowBytes;
    int32_t inPlaneBytes;

    /* Output request and delivery: outData holds the current pixels. */
    VRect outRect;
    int16_t outLoPlane;
    int16_t outHiPlane;
    void* outData;
    int32_t outRowBytes;
    int32_t outColumnBytes;

    /* Selection mask request and delivery: one byte a pixel, 255 selected. */
    VRect maskRect;
    Fixed16 maskRate;
    int16_t maskPadding;
    const uint8_t* maskData;      /* null when there is no selection */
    int32_t maskRowBytes;
    Boolean8 autoMask;            /* true: the host masks the output itself */

    /* Callbacks. */
    AdvanceStateProc advanceState;
    ProgressProc progressProc;
    TestAbortProc abortProc;
    ProcessEventProc processEvent;
    ColorServicesProc colorServices;
    DisplayPixelsProc displayPixels;

    /* Scripting, handles, suites, document. */
    DescriptorParameters* descriptorParameters;
    HandleProcs* handleProcs;
    BasicSuite* sSPBasic;
    DocumentInfo* documentInfo;
} FilterRecord;

/* ------------------------------------------------------------------------ */
/* What a filter module exports                                              */
/* ------------------------------------------------------------------------ */

/* Called once per selector. record is a FilterRecord*, or an AboutRecord*
 * for filterSelectorAbout. data is a pointer-sized slot the module may use
 * (velmark does not). The module writes its result into *result. */
typedef void (*PluginMainProc)(int16_t selector, void* record, intptr_t* data, int16_t* result);

/* The module's resources: type is a four-character code (resourceTypePIPL,
 * resourceTypeAETE), id resourceIdFilter. Returns the bytes and their count,
 * or null for a resource the module does not have. */
typedef const unsigned char* (*PluginResourceProc)(unsigned int type, int id, unsigned int* size);

#ifdef __cplusplus
}
#endif

#endif /* VELMARK_FILTER_API_H */
