/*
 * Draws a world's cameras, lights, meshes, particles and interface with OpenGL 3.3 shaders, and
 * keeps the GPU copies of images and meshes. A frame runs through Render: it frees stale GPU
 * copies, draws off-screen cameras and reads them back into their render textures, draws the
 * on-screen cameras by depth into one shared scene target, and has PostProcess bring that target
 * to the window. RenderCamera sets the view and light uniforms once per camera, and SetupMaterial
 * adds those of a single draw. The passes share GL state (culling, blending, depth mask, bound
 * program), so their order matters. The 2D interface is a separate call that records into ImGui's
 * draw list.
 */
#include "platform/render/gl_renderer.h"

#include <epoxy/gl.h>
#include <imgui.h>
#include <stb_easy_font.h>

#include <algorithm>
#include <cmath>

#include "platform/core/mathf.h"
#include "platform/core/world.h"
#include "platform/device/camera_background.h"
#include "platform/device/device_system.h"
#include "platform/particles/particle_system.h"
#include "platform/physics/physics_world.h"
#include "platform/render/camera.h"
#include "platform/render/light.h"
#include "platform/render/mesh_filter.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/post_process_layer.h"
#include "platform/render/render_system.h"
#include "platform/render/render_texture.h"
#include "platform/ui/ui_draw_list.h"
#include "platform/ui/ui_system.h"

namespace rs {

namespace {

// The normal leaves here unnormalised, because interpolation would change its length anyway; the
// fragment shader normalises it. The attribute locations 0 to 3 must match the vertex layouts set
// up in the constructor and in Upload.
const char* kMeshVs = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
uniform mat4 uModel;
uniform mat4 uViewProj;
uniform mat3 uNormalMat;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
out vec4 vColor;
void main() {
    vColor = aColor;
    vec4 w = uModel * vec4(aPos, 1.0);
    vWorld = w.xyz;
    vNormal = uNormalMat * aNormal;
    vUv = aUv;
    gl_Position = uViewProj * w;
}
)";

// A light with w = 0 is directional: its xyz is the direction the light travels, hence the minus
// sign. Otherwise xyz is a position and the colour's w is the range, with a squared falloff: at
// half the range att is 0.5 * 0.5 = 0.25. The tangent frame comes from screen derivatives, so
// meshes need no tangents; where the uv does not vary, m is near zero and the plain normal stays.
// Light sums over the ambient term, and the alpha is left unlit.
const char* kMeshFs = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
in vec4 vColor;
uniform vec4 uColor;
uniform sampler2D uMainTex;
uniform vec4 uMainST;
uniform sampler2D uNormalTex;
uniform vec4 uNormalST;
uniform int uHasNormal;
uniform int uLit;
uniform vec3 uAmbient;
uniform int uLightCount;
uniform vec4 uLightPos[4];
uniform vec4 uLightColor[4];
uniform vec3 uCameraPos;
uniform float uGloss;
out vec4 oColor;
void main() {
    vec4 albedo = uColor * vColor * texture(uMainTex, vUv * uMainST.xy + uMainST.zw);
    if (uLit == 0) { oColor = albedo; return; }
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    if (uHasNormal == 1) {
        vec3 t = texture(uNormalTex, vUv * uNormalST.xy + uNormalST.zw).xyz * 2.0 - 1.0;
        vec3 dp1 = dFdx(vWorld), dp2 = dFdy(vWorld);
        vec2 du1 = dFdx(vUv), du2 = dFdy(vUv);
        vec3 dp2perp = cross(dp2, n), dp1perp = cross(n, dp1);
        vec3 T = dp2perp * du1.x + dp1perp * du2.x;
        vec3 B = dp2perp * du1.y + dp1perp * du2.y;
        float m = max(dot(T, T), dot(B, B));
        if (m > 1e-12) n = normalize(mat3(T * inversesqrt(m), B * inversesqrt(m), n) * t);
    }
    vec3 v = normalize(uCameraPos - vWorld);
    vec3 light = uAmbient;
    for (int i = 0; i < uLightCount; ++i) {
        vec3 l;
        float att = 1.0;
        if (uLightPos[i].w == 0.0) {
            l = -normalize(uLightPos[i].xyz);
        } else {
            vec3 d = uLightPos[i].xyz - vWorld;
            float dist = length(d);
            l = d / max(dist, 1e-4);
            att = clamp(1.0 - dist / uLightColor[i].w, 0.0, 1.0);
            att *= att;
        }
        float ndl = max(dot(n, l), 0.0);
        vec3 h = normalize(l + v);
        float spec = ndl > 0.0 ? pow(max(dot(n, h), 0.0), mix(8.0, 128.0, uGloss)) * uGloss * 0.5 : 0.0;
        light += uLightColor[i].rgb * (ndl + spec) * att;
    }
    oColor = vec4(albedo.rgb * light, albedo.a);
}
)";

// A triangle that covers the screen; uv (0, 0) is the bottom-left corner.
const char* kFullscreenVs = R"(#version 330 core
out vec2 vUv;
void main() {
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    vUv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// uST holds a scale in xy and an offset in zw, which lets DrawBackground show only a centred part
// of the image. Alpha is forced to 1, so the picture is opaque whatever the source holds.
const char* kFullscreenFs = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uTex;
uniform vec4 uST;
out vec4 oColor;
void main() { oColor = vec4(texture(uTex, vUv * uST.xy + uST.zw).rgb, 1.0); }
)";

// The gradient follows the height on the screen, not the view direction, so turning the camera
// does not move it. The factor is 0 up to vUv.y = 0.2 / 1.3, about 0.15, and reaches 1 at 1.2 /
// 1.3, about 0.92.
const char* kSkyFs = R"(#version 330 core
in vec2 vUv;
out vec4 oColor;
void main() { oColor = vec4(mix(vec3(0.78, 0.84, 0.9), vec3(0.36, 0.55, 0.82), clamp(vUv.y * 1.3 - 0.2, 0.0, 1.0)), 1.0); }
)";

// Ambient occlusion from depth alone: a point is occluded when the depth around it, averaged in pairs
// across it (in inverse depth, which is linear over any plane), lies in front of it. Flat surfaces get none.
const char* kPostFs = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uColor;
uniform sampler2D uDepth;
uniform vec2 uTexel;
uniform float uNear;
uniform float uFar;
uniform int uOrtho;
uniform float uPixelsPerUnit;
uniform int uAo;
uniform float uAoIntensity;
uniform float uAoRadius;
uniform int uGrade;
uniform float uExposure;
uniform float uContrast;
out vec4 oColor;
float Linear(float d) {
    float z = d * 2.0 - 1.0;
    if (uOrtho == 1) return (z * (uFar - uNear) + uFar + uNear) * 0.5;
    return 2.0 * uNear * uFar / (uFar + uNear - z * (uFar - uNear));
}
void main() {
    vec3 c = texture(uColor, vUv).rgb;
    if (uAo == 1) {
        float raw = texture(uDepth, vUv).r;
        if (raw < 1.0) {
            float d0 = Linear(raw);
            float rpx = clamp(uAoRadius * uPixelsPerUnit / (uOrtho == 1 ? 1.0 : d0), 2.0, 80.0);
            float occ = 0.0;
            for (int i = 0; i < 8; ++i) {
                float a = float(i) * 0.3927 + 0.2;
                vec2 dir = vec2(cos(a), sin(a));
                for (int k = 1; k <= 2; ++k) {
                    vec2 o = dir * rpx * (float(k) * 0.5) * uTexel;
                    float d1 = Linear(texture(uDepth, vUv + o).r);
                    float d2 = Linear(texture(uDepth, vUv - o).r);
                    if (abs(d1 - d0) > 2.0 * uAoRadius || abs(d2 - d0) > 2.0 * uAoRadius) continue;
                    float mid = 2.0 / (1.0 / d1 + 1.0 / d2);
                    occ += clamp((d0 - mid) / uAoRadius * 2.0, 0.0, 1.0);
                }
            }
            c *= 1.0 - clamp(uAoIntensity * occ / 16.0, 0.0, 0.9);
        }
    }
    if (uGrade == 1) {
        c *= exp2(uExposure);
        // A soft shoulder above 0.6 keeps raised exposure from washing highlights out; below it is the identity.
        c = mix(c, 0.6 + 0.4 * (1.0 - exp(-(c - 0.6) / 0.4)), step(0.6, c));
        c = (c - 0.5) * (1.0 + uContrast / 100.0) + 0.5;
    }
    oColor = vec4(clamp(c, 0.0, 1.0), 1.0);
}
)";

// glUniform calls write to the program in use, so the caller must have called glUseProgram with
// the program that loc came from. GL_FALSE means no transpose: the matrix data has to be column by
// column already.
void SetMat4(int loc, const Matrix4x4& m) {
    glUniformMatrix4fv(loc, 1, GL_FALSE, m.m.data());
}

}  // namespace

// Looks a uniform up once and caches its location. A name the linked program does not use gives
// -1, which is cached too; GL ignores writes to location -1, so a misspelt name shows up as a
// missing effect, not as an error.
int GlRenderer::Program::U(const char* name) {
    auto it = uniforms.find(name);
    if (it != uniforms.end()) return it->second;
    int loc = glGetUniformLocation(id, name);
    uniforms.emplace(name, loc);
    return loc;
}

// Compiles both stages and links them into p. On failure it puts the driver's log into error_ and
// returns false; the fragment stage is not tried when the vertex stage failed, so the log names
// the first problem.
bool GlRenderer::Build(Program& p, const char* vs, const char* fs, const char* name) {
    auto compile = [&](GLenum kind, const char* src) -> unsigned {
        unsigned s = glCreateShader(kind);
        glShaderSource(s, 1, &src, nullptr);
        glCompileShader(s);
        int ok = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char info[2048];
            glGetShaderInfoLog(s, sizeof info, nullptr, info);
            error_ = std::string("shader '") + name + "': " + info;
            glDeleteShader(s);
            return 0;
        }
        return s;
    };
    unsigned v = compile(GL_VERTEX_SHADER, vs);
    unsigned f = v ? compile(GL_FRAGMENT_SHADER, fs) : 0;
    if (!v || !f) return false;
    p.id = glCreateProgram();
    glAttachShader(p.id, v);
    glAttachShader(p.id, f);
    glLinkProgram(p.id);
    // An attached shader is only marked for deletion here; GL frees it together with the program,
    // so nothing has to remember v and f.
    glDeleteShader(v);
    glDeleteShader(f);
    int ok = 0;
    glGetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char info[2048];
        glGetProgramInfoLog(p.id, sizeof info, nullptr, info);
        error_ = std::string("program '") + name + "': " + info;
        return false;
    }
    return true;
}

// The programs are built in a chain of ||, so the first failure ends construction with its message
// in error_, before any buffer or texture exists. Render asks Ok() before it uses any of them.
GlRenderer::GlRenderer() {
    if (!Build(mesh_, kMeshVs, kMeshFs, "mesh") ||
        !Build(fullscreen_, kFullscreenVs, kFullscreenFs, "fullscreen") ||
        !Build(sky_, kFullscreenVs, kSkyFs, "sky") || !Build(post_, kFullscreenVs, kPostFs, "post"))
        return;
    // The full-screen triangle is made from gl_VertexID and reads no attributes, but a core
    // profile still wants a vertex array bound for a draw; this empty one serves the sky, the
    // camera background and the post pass.
    glGenVertexArrays(1, &emptyVao_);
    // White is neutral in the shader's product of colours, so a material without a picture shows
    // its plain colour.
    Image white(1, 1);
    white.SetPixel(0, 0, 255, 255, 255);
    whiteTexture_ = UploadImage(white, 0);
    Image flat(1, 1);
    // These bytes decode to almost (0, 0, 1), the unbent normal. It fills the second texture unit
    // when a material has no normal map.
    flat.SetPixel(0, 0, 128, 128, 255);
    flatNormal_ = UploadImage(flat, 0);
    quad_ = std::make_shared<Mesh>(MakePrimitive(PrimitiveType::Quad));
    glGenVertexArrays(1, &textVao_);
    glGenBuffers(1, &textVbo_);
    glBindVertexArray(textVao_);
    glBindBuffer(GL_ARRAY_BUFFER, textVbo_);
    for (unsigned a = 0; a < 3; ++a)
        glEnableVertexAttribArray(a);
    // World text uses 8 floats a vertex, 32 bytes: position at 0, normal at 12, uv at 24. The
    // vertex array remembers textVbo_ as the source, so later code only refills that buffer.
    // Attribute 3 stays off and takes the constant colour.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(0));
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(12));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(24));
    glGenVertexArrays(1, &particleVao_);
    glGenBuffers(1, &particleVbo_);
    glBindVertexArray(particleVao_);
    glBindBuffer(GL_ARRAY_BUFFER, particleVbo_);
    for (unsigned a = 0; a < 4; ++a)
        glEnableVertexAttribArray(a);
    // Particles and physics lines use 12 floats a vertex, 48 bytes: the same three attributes plus
    // an RGBA colour at byte 32. Changing this layout means changing the counts in DrawParticles
    // and DrawPhysicsLines, which divide by 12.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 48, reinterpret_cast<void*>(0));
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 48, reinterpret_cast<void*>(12));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 48, reinterpret_cast<void*>(24));
    glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, 48, reinterpret_cast<void*>(32));
    glBindVertexArray(0);
    // Meshes without colours read this constant for their vertex colour.
    glVertexAttrib4f(3, 1.0f, 1.0f, 1.0f, 1.0f);
    // A soft white disc whose alpha falls with the square of the distance from the centre. Pixel
    // (15, 15) lies 0.044 from the centre, giving 0.956 * 0.956 * 255, stored as 232; a corner is
    // more than 1 away and is clamped to 0.
    Image dot(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            float dx = (static_cast<float>(x) - 15.5f) / 16.0f, dy = (static_cast<float>(y) - 15.5f) / 16.0f;
            float a = Mathf::Clamp01(1.0f - std::sqrt(dx * dx + dy * dy));
            dot.SetPixel(x, y, 255, 255, 255, static_cast<std::uint8_t>(a * a * 255.0f));
        }
    // Kept as an image, not a GL name, so that it goes through Texture() like others. This
    // member's reference also keeps the use count above 1, so ReleaseUnused does not drop its GPU
    // copy.
    particleTexture_ = std::make_shared<Image>(std::move(dot));
}

// The GL context that made these objects must still be current when the renderer is destroyed,
// since each of these calls goes to the current context.
GlRenderer::~GlRenderer() {
    for (auto& [k, m] : meshes_) {
        glDeleteVertexArrays(1, &m.vao);
        glDeleteBuffers(1, &m.vbo);
        glDeleteBuffers(1, &m.ebo);
    }
    for (auto& [k, t] : textures_)
        glDeleteTextures(1, &t.id);
    for (auto& [k, t] : backgrounds_)
        glDeleteTextures(1, &t.id);
    for (auto& [k, t] : offscreen_)
        FreeTarget(t.second);
    FreeTarget(scene_);
    glDeleteTextures(1, &whiteTexture_);
    glDeleteTextures(1, &flatNormal_);
    glDeleteVertexArrays(1, &emptyVao_);
    glDeleteVertexArrays(1, &textVao_);
    glDeleteBuffers(1, &textVbo_);
    glDeleteVertexArrays(1, &particleVao_);
    glDeleteBuffers(1, &particleVbo_);
    for (Program* p : {&mesh_, &fullscreen_, &sky_, &post_}) {
        if (p->id) glDeleteProgram(p->id);
    }
}

// Fills the texture `existing`, or a new one when it is 0, and returns its name. The image must
// not be empty: the callers check that first. The texture is left bound to whichever unit is
// active.
unsigned GlRenderer::UploadImage(const Image& image, unsigned existing) {
    unsigned id = existing;
    if (!id) glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // GL textures start at the bottom row; images at the top one.
    std::vector<std::uint8_t> flipped(image.rgba.size());
    const std::size_t row = static_cast<std::size_t>(image.width) * 4;
    // Row order is turned over while copying: in an image 3 rows high, GL row 0 takes image row 2,
    // row 1 stays, and row 2 takes image row 0.
    for (int y = 0; y < image.height; ++y)
        std::copy_n(&image.rgba[static_cast<std::size_t>(image.height - 1 - y) * row], row,
                    &flipped[static_cast<std::size_t>(y) * row]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 flipped.data());
    // The minifying filter below reads mipmaps, and a texture without its full chain counts as
    // incomplete, so they are made again at each upload.
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Repeating lets a material's texture scale above 1 tile the picture; a scale of 3 shows it
    // three times across.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    return id;
}

// Returns the GL texture of an image, uploading only when the cache has none or the revision
// differs. The key is the image's address; the entry's `keep` reference holds the image alive, so
// that address cannot pass to another image while the entry exists. An image changed in place is
// uploaded again only if the caller passes a new revision.
unsigned GlRenderer::Texture(const std::shared_ptr<const Image>& image, std::uint64_t revision) {
    // No picture means the white texture, so a missing image draws in the material's colour.
    if (!image || image->empty()) return whiteTexture_;
    auto it = textures_.find(image.get());
    if (it != textures_.end() && it->second.keep == image && it->second.revision == revision)
        return it->second.id;
    GpuTexture& t = textures_[image.get()];
    t.id = UploadImage(*image, t.id);
    t.keep = image;
    t.revision = revision;
    return t.id;
}

// Returns the GPU copy of a mesh, or null when there is nothing to draw. There is no revision
// here: a mesh is uploaded once per object, so changed geometry has to come as a new Mesh. The
// entry holds a reference for the same reason as in Texture().
GlRenderer::GpuMesh* GlRenderer::Upload(const std::shared_ptr<const Mesh>& mesh) {
    if (!mesh || mesh->indices.empty()) return nullptr;
    auto it = meshes_.find(mesh.get());
    if (it != meshes_.end() && it->second.keep == mesh) return &it->second;
    GpuMesh& g = meshes_[mesh.get()];
    if (!g.vao) {
        glGenVertexArrays(1, &g.vao);
        glGenBuffers(1, &g.vbo);
        glGenBuffers(1, &g.ebo);
    }
    std::vector<float> v;
    v.reserve(mesh->positions.size() * 8);
    for (std::size_t i = 0; i < mesh->positions.size(); ++i) {
        Vector3 p = mesh->positions[i];
        // Normals and uvs may be shorter than the positions; the gaps become an upward normal and
        // uv (0, 0), so each vertex still fills its 8 floats.
        Vector3 n = i < mesh->normals.size() ? mesh->normals[i] : Vector3::up();
        Vector2 uv = i < mesh->uvs.size() ? mesh->uvs[i] : Vector2{};
        v.insert(v.end(), {p.x, p.y, p.z, n.x, n.y, n.z, uv.x, uv.y});
    }
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(),
                 GL_STATIC_DRAW);
    // The element buffer binding is stored in the bound vertex array, so this must happen while
    // g.vao is bound. DrawMesh then needs to bind the vertex array only.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ebo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->indices.size() * 4),
                 mesh->indices.data(), GL_STATIC_DRAW);
    for (unsigned a = 0; a < 3; ++a)
        glEnableVertexAttribArray(a);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(0));
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(12));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(24));
    // Unbinding keeps a later element buffer binding from changing this mesh's vertex array.
    glBindVertexArray(0);
    g.indexCount = static_cast<int>(mesh->indices.size());
    g.keep = mesh;
    return &g;
}

// Keeps a target of the right size and rebuilds it otherwise, so calling it each frame costs
// nothing until the size changes. A rebuild leaves framebuffer 0 bound, so the caller must bind
// the target before drawing.
void GlRenderer::EnsureTarget(Target& t, int width, int height) {
    if (t.fbo && t.width == width && t.height == height) return;
    FreeTarget(t);
    t.width = width;
    t.height = height;
    glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glGenTextures(1, &t.color);
    glBindTexture(GL_TEXTURE_2D, t.color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The occlusion pass samples around each pixel and so reads past the border; clamping repeats
    // the edge there, where wrapping would bring in the opposite side of the screen.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
    // Depth is a texture, not a renderbuffer, because PostProcess samples it.
    glGenTextures(1, &t.depth);
    glBindTexture(GL_TEXTURE_2D, t.depth);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT,
                 GL_UNSIGNED_INT, nullptr);
    // Nearest filtering returns depths that were really drawn; blending two across an outline
    // would give a distance where no surface is.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, t.depth, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        error_ = "cannot make an off-screen target";
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Zeroing the target after the deletes makes a second call do nothing and makes EnsureTarget build
// it anew.
void GlRenderer::FreeTarget(Target& t) {
    if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
    if (t.color) glDeleteTextures(1, &t.color);
    if (t.depth) glDeleteTextures(1, &t.depth);
    t = {};
}

void GlRenderer::Clear(int width, int height) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    glClearColor(0.1f, 0.1f, 0.12f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Leaves culling, the depth test and depth writes off. RenderCamera turns the first two on again
// before the meshes, and SetupMaterial sets depth writes for each draw.
void GlRenderer::DrawSky() {
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glUseProgram(sky_.id);
    glBindVertexArray(emptyVao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats_.drawCalls;
}

// Draws the device's camera picture behind the scene. It returns before touching any GL state when
// the camera has no active background, the picture is not playing or no frame has arrived.
void GlRenderer::DrawBackground(World& world, Camera& cam, int width, int height) {
    CameraBackground* bg = cam.GetComponent<CameraBackground>();
    if (!bg || !bg->IsActiveAndEnabled() || !bg->showBackground || !bg->texture().IsPlaying()) return;
    const Image& frame = bg->texture().GetPixels();
    if (frame.empty()) return;
    // This mark is what keeps the texture: the next ReleaseUnused frees the backgrounds that did
    // not get one.
    backgroundsDrawn_.insert(bg->GetInstanceID());
    GpuTexture& t = backgrounds_[bg->GetInstanceID()];
    // The stamp follows the device's camera frame count, so a frame already uploaded is not sent
    // again; the size is compared as well, because a new size needs new storage.
    std::uint64_t stamp = world.System<DeviceSystem>().cameraFrame() + 1;
    if (t.revision != stamp || t.width != frame.width || t.height != frame.height) {
        t.id = UploadImage(frame, t.id);
        t.revision = stamp;
        t.width = frame.width;
        t.height = frame.height;
    }
    // Fill the target, cutting the image's overflow (as a phone's camera view does).
    float screenAspect = static_cast<float>(width) / static_cast<float>(height);
    float imageAspect = static_cast<float>(frame.width) / static_cast<float>(frame.height);
    // sx and sy are the shares of the image that stay visible. A 1920 x 1080 image on a 1080 x
    // 1920 target has aspects 1.778 and 0.5625, so sx is 0.316 and sy is 1: the middle 31.6% of
    // the width fills the screen.
    float sx = 1.0f, sy = 1.0f;
    if (imageAspect > screenAspect) {
        sx = screenAspect / imageAspect;
    } else {
        sy = imageAspect / screenAspect;
    }
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glUseProgram(fullscreen_.id);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, t.id);
    glUniform1i(fullscreen_.U("uTex"), 0);
    // Half of the hidden share goes to each side, which centres the cut; in the example above the
    // offset is 0.342.
    glUniform4f(fullscreen_.U("uST"), sx, sy, (1.0f - sx) * 0.5f, (1.0f - sy) * 0.5f);
    glBindVertexArray(emptyVao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats_.drawCalls;
}

void GlRenderer::DrawMesh(const GpuMesh& mesh, const Matrix4x4& model, const Material& material,
                          World& world) {
    SetupMaterial(model, material, world);
    glBindVertexArray(mesh.vao);
    glDrawElements(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, nullptr);
    ++stats_.drawCalls;
    stats_.triangles += mesh.indexCount / 3;
}

// For vertices without an index buffer, as DrawWorldInterface builds for text; indexCount then
// holds the number of vertices.
void GlRenderer::DrawMeshArrays(const GpuMesh& mesh, const Matrix4x4& model, const Material& material,
                                World& world) {
    SetupMaterial(model, material, world);
    glBindVertexArray(mesh.vao);
    glDrawArrays(GL_TRIANGLES, 0, mesh.indexCount);
    ++stats_.drawCalls;
    stats_.triangles += mesh.indexCount / 3;
}

// Sets what differs between draws and leaves the mesh program in use. The view, camera and light
// uniforms are not set here: they are kept by the program object from RenderCamera, even while
// other programs run in between.
void GlRenderer::SetupMaterial(const Matrix4x4& model, const Material& material, World& world) {
    RenderSystem& rs = world.System<RenderSystem>();
    glUseProgram(mesh_.id);
    SetMat4(mesh_.U("uModel"), model);
    // Normals go through the inverse transpose of the model's upper 3 x 3.
    Matrix4x4 inv = model.inverse();
    float nm[9];
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            nm[c * 3 + r] = inv.at(c, r);
    glUniformMatrix3fv(mesh_.U("uNormalMat"), 1, GL_FALSE, nm);
    glUniform4f(mesh_.U("uColor"), material.color.r, material.color.g, material.color.b, material.color.a);
    glUniform4f(mesh_.U("uMainST"), material.mainTextureScale.x, material.mainTextureScale.y,
                material.mainTextureOffset.x, material.mainTextureOffset.y);
    glUniform4f(mesh_.U("uNormalST"), material.normalTextureScale.x, material.normalTextureScale.y,
                material.normalTextureOffset.x, material.normalTextureOffset.y);
    glUniform1i(mesh_.U("uLit"), material.shader == ShaderKind::Unlit ? 0 : 1);
    // The shader mixes the highlight's exponent from 8 to 128 by this value, hence the clamp. A
    // material without the entry gets 0.2, an exponent of 8 + 120 * 0.2 = 32.
    glUniform1f(mesh_.U("uGloss"), Mathf::Clamp01(material.GetFloat("_Glossiness", 0.2f)));
    // A live texture goes before a named one and carries its own revision, so new contents are
    // uploaded. Named images pass 0 and are uploaded once for as long as they stay cached.
    unsigned main =
        material.liveTexture
            ? Texture(material.liveTexture, material.liveRevision)
            : (material.mainTexture.empty() ? whiteTexture_ : Texture(rs.GetImage(material.mainTexture), 0));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, main);
    glUniform1i(mesh_.U("uMainTex"), 0);
    unsigned normal =
        material.normalTexture.empty() ? flatNormal_ : Texture(rs.GetImage(material.normalTexture), 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, normal);
    glUniform1i(mesh_.U("uNormalTex"), 1);
    glUniform1i(mesh_.U("uHasNormal"), material.normalTexture.empty() ? 0 : 1);
    // Each draw sets the depth mask, so a caller that wants another value must set it after this
    // call, as DrawPhysicsLines does.
    glDepthMask(material.ZWrite() ? GL_TRUE : GL_FALSE);
}

// Draws one camera into a target in a fixed order: clear, sky or camera picture, opaque meshes,
// world interface, particles, physics lines, then transparent meshes. `first` says that no camera
// has drawn into the target this frame; only the Depth clear mode looks at it.
void GlRenderer::RenderCamera(World& world, Camera& cam, const Target& target, bool first) {
    const int width = target.width, height = target.height;
    glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    glViewport(0, 0, width, height);
    switch (cam.clearFlags) {
        case CameraClearFlags::Skybox:
            // Depth is cleared before DrawSky, since that turns depth writes off and glClear
            // respects the depth mask.
            glClear(GL_DEPTH_BUFFER_BIT);
            DrawSky();
            break;
        case CameraClearFlags::SolidColor:
            glClearColor(cam.backgroundColor.r, cam.backgroundColor.g, cam.backgroundColor.b,
                         cam.backgroundColor.a);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            break;
        case CameraClearFlags::Depth:
            // A later camera with this mode keeps the colours below it and draws over them with
            // fresh depth. The first one has nothing to keep, so it starts from black.
            if (first) {
                glClearColor(0, 0, 0, 1);
                glClear(GL_COLOR_BUFFER_BIT);
            }
            glClear(GL_DEPTH_BUFFER_BIT);
            break;
        case CameraClearFlags::Nothing:
            break;
    }
    // Comes after the clear and replaces its colours. It writes no depth, so the meshes cover it
    // at any distance.
    DrawBackground(world, cam, width, height);

    viewProj_ = cam.projectionMatrix() * cam.worldToCameraMatrix();
    cameraPos_ = cam.transform().position();
    glUseProgram(mesh_.id);
    SetMat4(mesh_.U("uViewProj"), viewProj_);
    glUniform3f(mesh_.U("uCameraPos"), cameraPos_.x, cameraPos_.y, cameraPos_.z);
    RenderSystem& rs = world.System<RenderSystem>();
    glUniform3f(mesh_.U("uAmbient"), rs.ambientLight.r, rs.ambientLight.g, rs.ambientLight.b);
    // Four lights at most, the size of the shader's arrays; further ones are ignored in the order
    // they are found. Raising the limit means changing the shader, these arrays and the counts
    // passed below together.
    float pos[16] = {}, col[16] = {};
    int count = 0;
    for (Light* l : world.FindObjectsOfType<Light>()) {
        if (count == 4) break;
        Vector3 p = l->type == LightType::Directional ? l->transform().forward() : l->transform().position();
        pos[count * 4 + 0] = p.x;
        pos[count * 4 + 1] = p.y;
        pos[count * 4 + 2] = p.z;
        pos[count * 4 + 3] = l->type == LightType::Directional ? 0.0f : 1.0f;
        col[count * 4 + 0] = l->color.r * l->intensity;
        col[count * 4 + 1] = l->color.g * l->intensity;
        col[count * 4 + 2] = l->color.b * l->intensity;
        // The shader divides the distance by the range, so it is kept above zero.
        col[count * 4 + 3] = std::max(l->range, 1e-3f);
        ++count;
    }
    glUniform1i(mesh_.U("uLightCount"), count);
    glUniform4fv(mesh_.U("uLightPos"), 4, pos);
    glUniform4fv(mesh_.U("uLightColor"), 4, col);

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // Triangles that wind clockwise on the screen are front faces. The shader's gl_FrontFacing
    // follows this setting too, and turns the normal round for back faces.
    glFrontFace(GL_CW);
    glDisable(GL_BLEND);

    struct Item {
        GpuMesh* mesh;
        Matrix4x4 model;
        const Material* material;
        float distance;
    };
    // Transparent meshes wait here until everything opaque is drawn. The items keep pointers into
    // the mesh cache, so its entries must not move or be removed while the camera is drawn;
    // ReleaseUnused therefore runs before any camera.
    std::vector<Item> transparent;
    for (MeshRenderer* r : world.FindObjectsOfType<MeshRenderer>()) {
        int layer = r->gameObject().layer;
        // Layer 5 is drawn when bit 5 of the mask, value 32, is set. The range check comes first
        // because shifting a 32-bit value by a negative count or by 32 and more is undefined.
        if (layer < 0 || layer > 31 || !(static_cast<unsigned>(cam.cullingMask) & (1u << layer))) continue;
        MeshFilter* filter = r->GetComponent<MeshFilter>();
        if (!filter) continue;
        GpuMesh* g = Upload(filter->sharedMesh());
        if (!g) continue;
        Matrix4x4 model = r->transform().localToWorldMatrix();
        // A see-through colour is enough to be sorted and blended, whatever the shader kind; the
        // 0.999 limit leaves room for rounding in an alpha meant to be 1.
        if (r->material.shader == ShaderKind::Transparent || r->material.color.a < 0.999f) {
            transparent.push_back(
                {g, model, &r->material, Vector3::Distance(r->transform().position(), cameraPos_)});
            continue;
        }
        DrawMesh(*g, model, r->material, world);
    }
    // This and the next two passes need the opaque meshes' depth to be hidden behind them, and
    // come before the transparent meshes, which blend over them.
    if (UiSystem* ui = world.FindSystem<UiSystem>()) DrawWorldInterface(world, ui->BuildDrawList());
    DrawParticles(world, cam);
    DrawPhysicsLines(world);
    // Farthest first, because blending mixes with what is already there. Distances run from the
    // camera to each object's origin, so the order holds per object, not per triangle.
    std::sort(transparent.begin(), transparent.end(),
              [](const Item& a, const Item& b) { return a.distance > b.distance; });
    glEnable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (const Item& it : transparent)
        DrawMesh(*it.mesh, it.model, *it.material, world);
    glDisable(GL_BLEND);
    // A transparent material may have left depth writes off, and then the next camera's glClear
    // would leave the old depth in place.
    glDepthMask(GL_TRUE);
    ++stats_.cameras;
}

// Copies the scene target to the window, with ambient occlusion and colour grading if the main
// camera asks for them. It runs even when both are off, because nothing else brings the scene to
// the window; the shader then passes the colours through. A null `main` means no effects and
// stand-by projection values.
void GlRenderer::PostProcess(World& world, Camera* main, int width, int height) {
    PostProcessLayer* layer = main ? main->GetComponent<PostProcessLayer>() : nullptr;
    ColorGradingSettings* grading = layer && layer->Enabled() ? layer->colorGrading() : nullptr;
    AmbientOcclusionSettings* ao = layer && layer->Enabled() ? layer->ambientOcclusion() : nullptr;
    bool grade = grading && grading->enabled;
    bool occlude = ao && ao->enabled && ao->intensity > 0.0f;
    stats_.postProcessed = grade || occlude;
    stats_.ambientOcclusion = occlude;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, width, height);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDepthMask(GL_FALSE);
    glUseProgram(post_.id);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, scene_.color);
    glUniform1i(post_.U("uColor"), 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, scene_.depth);
    glUniform1i(post_.U("uDepth"), 1);
    glUniform2f(post_.U("uTexel"), 1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height));
    // The shader turns stored depth back into distance with these, so they must belong to the
    // camera whose depth is in the target.
    float n = main ? main->nearClipPlane : 0.1f, f = main ? main->farClipPlane : 1000.0f;
    glUniform1f(post_.U("uNear"), n);
    glUniform1f(post_.U("uFar"), f);
    bool ortho = main && main->orthographic;
    glUniform1i(post_.U("uOrtho"), ortho ? 1 : 0);
    // Pixels that one world unit covers, at distance 1 for a perspective camera; the shader then
    // divides by the real distance. With height 1080 and a 60 degree view it is 540 / tan(30) =
    // 935, so about 94 at distance 10. An orthographic size of 5 gives 540 / 5 = 108 at any
    // distance.
    float ppu = main ? (ortho ? static_cast<float>(height) * 0.5f / std::max(main->orthographicSize, 1e-4f)
                              : static_cast<float>(height) * 0.5f /
                                    std::tan(main->effectiveFieldOfView() * 0.5f * Mathf::Deg2Rad))
                     : 1.0f;
    glUniform1f(post_.U("uPixelsPerUnit"), ppu);
    glUniform1i(post_.U("uAo"), occlude ? 1 : 0);
    glUniform1f(post_.U("uAoIntensity"), occlude ? ao->intensity : 0.0f);
    glUniform1f(post_.U("uAoRadius"), occlude ? ao->radius : 1.0f);
    glUniform1i(post_.U("uGrade"), grade ? 1 : 0);
    glUniform1f(post_.U("uExposure"), grade ? grading->postExposure : 0.0f);
    // The shader scales the distance from mid grey by 1 + contrast / 100: -100 gives flat grey,
    // 100 doubles it. Below -100 the factor would turn negative and invert the picture.
    glUniform1f(post_.U("uContrast"), grade ? Mathf::Clamp(grading->contrast, -100.0f, 100.0f) : 0.0f);
    glBindVertexArray(emptyVao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++stats_.drawCalls;
    // Later uploads and binds go to the active unit, so unit 0 is made active again.
    glActiveTexture(GL_TEXTURE0);
    (void)world;
}

// Draws a whole frame to the window. The statistics are reset before the early return, so a frame
// that could not be drawn reports zeros.
void GlRenderer::Render(World& world, int width, int height) {
    stats_ = {};
    if (!Ok() || width < 1 || height < 1) return;
    // The constant for attribute 3 belongs to the context, not to a vertex array, so it is set
    // again each frame in case other drawing has changed it.
    glVertexAttrib4f(3, 1.0f, 1.0f, 1.0f, 1.0f);
    ReleaseUnused();
    world.System<RenderSystem>().SetScreenSize({static_cast<float>(width), static_cast<float>(height)});
    std::vector<Camera*> cameras;
    for (Camera* c : world.FindObjectsOfType<Camera>())
        cameras.push_back(c);
    // Lower depth is drawn first and ends up underneath. The stable sort leaves cameras of equal
    // depth in the order they were found.
    std::stable_sort(cameras.begin(), cameras.end(),
                     [](Camera* a, Camera* b) { return a->depth < b->depth; });

    // Off-screen cameras first, so that their pictures are ready for the screen ones.
    std::vector<Ref<Camera>> drawn;
    for (Camera* c : cameras) {
        if (!c->targetTexture) continue;
        // The weak reference does not keep the render texture alive; it only lets the loop further
        // down notice that the texture is gone and free its target.
        auto& [weak, target] = offscreen_[c->targetTexture.get()];
        weak = c->targetTexture;
        EnsureTarget(target, c->targetTexture->width(), c->targetTexture->height());
        RenderCamera(world, *c, target, true);
        // The picture is read back to memory so that the render texture can hand it out as an
        // ordinary image. glReadPixels makes the CPU wait for the GPU, so each off-screen camera
        // has a real cost per frame. GL gives the bottom row first, and the copy turns the rows
        // over.
        Image pixels(target.width, target.height);
        glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, target.width, target.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.rgba.data());
        Image upright(target.width, target.height);
        const std::size_t row = static_cast<std::size_t>(target.width) * 4;
        for (int y = 0; y < target.height; ++y)
            std::copy_n(&pixels.rgba[static_cast<std::size_t>(target.height - 1 - y) * row], row,
                        &upright.rgba[static_cast<std::size_t>(y) * row]);
        c->targetTexture->StorePixels(std::move(upright));
        drawn.push_back(c);
    }
    for (auto it = offscreen_.begin(); it != offscreen_.end();) {
        if (it->second.first.expired()) {
            FreeTarget(it->second.second);
            it = offscreen_.erase(it);
        } else {
            ++it;
        }
    }

    EnsureTarget(scene_, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, scene_.fbo);
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 1);
    // glClear skips depth while depth writes are off, and the last frame's PostProcess left them
    // off.
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    bool first = true;
    for (Camera* c : cameras) {
        if (c->targetTexture) continue;
        RenderCamera(world, *c, scene_, first);
        first = false;
        drawn.push_back(c);
    }
    // The effects and projection values come from the main camera. If there is none, or it draws
    // off-screen, the last on-screen camera in depth order takes its place, the one drawn on top;
    // with no on-screen camera it stays null.
    Camera* main = Camera::Main(world);
    if (!main || main->targetTexture) {
        main = nullptr;
        for (Camera* c : cameras) {
            if (!c->targetTexture) main = c;
        }
    }
    PostProcess(world, main, width, height);
    stats_.textures = static_cast<int>(textures_.size());
    stats_.meshes = static_cast<int>(meshes_.size());
    // After the whole frame is drawn, so that a hook that destroys a camera leaves the frame whole.
    World::CallbackScope scope(world);
    // The list holds Refs and tests each one, because an earlier hook may have destroyed a later
    // camera.
    for (const Ref<Camera>& c : drawn) {
        if (c) c->NotifyRendered();
    }
}

// Builds the quads on the CPU from the camera's right and up vectors, which turns them towards
// this camera, and sends one batch. That is why it runs for each camera and not once a frame.
void GlRenderer::DrawParticles(World& world, Camera& cam) {
    // Camera-facing soft discs, blended, without depth writes.
    Vector3 right = cam.transform().right(), up = cam.transform().up();
    std::vector<float> v;
    for (ParticleSystem* ps : world.FindObjectsOfType<ParticleSystem>()) {
        int layer = ps->gameObject().layer;
        if (layer < 0 || layer > 31 || !(static_cast<unsigned>(cam.cullingMask) & (1u << layer))) continue;
        // Local particles move with their system, so its matrix places their centres; the others
        // are in world space already. The size is not scaled by the matrix in either case.
        const bool local = ps->main.simulationSpace == ParticleSimulationSpace::Local;
        Matrix4x4 toWorld = ps->transform().localToWorldMatrix();
        for (const Particle& p : ps->particles()) {
            Vector3 c = local ? toWorld.MultiplyPoint(p.position) : p.position;
            float half = p.size * 0.5f;
            Vector3 corners[4] = {c - right * half - up * half, c + right * half - up * half,
                                  c + right * half + up * half, c - right * half + up * half};
            const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            // Two triangles, 0-1-2 and 0-2-3, share the diagonal. A particle thus takes 6 vertices
            // of 12 floats, 72 floats in all.
            for (int k : {0, 1, 2, 0, 2, 3}) {
                Vector3 q = corners[k];
                v.insert(v.end(), {q.x, q.y, q.z, 0, 0, -1, uvs[k][0], uvs[k][1], p.color.r, p.color.g,
                                   p.color.b, p.color.a});
            }
        }
    }
    // Leaving before any state is changed also avoids a draw with no vertices.
    if (v.empty()) return;
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    Material m;
    m.shader = ShaderKind::Unlit;
    m.floats.push_back({"_ZWrite", 0.0f});
    m.liveTexture = particleTexture_;
    SetupMaterial(Matrix4x4::identity(), m, world);
    glBindVertexArray(particleVao_);
    glBindBuffer(GL_ARRAY_BUFFER, particleVbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(),
                 GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(v.size() / 12));
    ++stats_.drawCalls;
    // 36 floats make a triangle: 3 vertices of 12, so one particle counts as 2.
    stats_.triangles += static_cast<int>(v.size() / 36);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
}

// Draws the physics outlines when they are switched on. It borrows the particles' buffer and
// layout, which works because each user refills the buffer right before its own draw. The depth
// test stays on, so meshes in front hide the lines.
void GlRenderer::DrawPhysicsLines(World& world) {
    PhysicsWorld* physics = world.FindSystem<PhysicsWorld>();
    if (!physics || !physics->debugDrawEnabled) return;
    std::vector<DebugLine> lines;
    physics->CollectDebugLines(lines);
    if (lines.empty()) return;
    std::vector<float> v;
    // Two ends of 12 floats each make 24 a line.
    v.reserve(lines.size() * 24);
    for (const DebugLine& l : lines) {
        for (Vector3 p : {l.from, l.to})
            v.insert(v.end(), {p.x, p.y, p.z, 0, 1, 0, 0, 0, l.color.r, l.color.g, l.color.b, 1.0f});
    }
    Material m;
    m.shader = ShaderKind::Unlit;
    SetupMaterial(Matrix4x4::identity(), m, world);
    // Has to follow SetupMaterial, which sets the mask from the material. Without it the lines
    // would write depth and cut into the transparent meshes drawn next.
    glDepthMask(GL_FALSE);
    glBindVertexArray(particleVao_);
    glBindBuffer(GL_ARRAY_BUFFER, particleVbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(),
                 GL_STREAM_DRAW);
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(v.size() / 12));
    ++stats_.drawCalls;
    glDepthMask(GL_TRUE);
}

// For example "coin" becomes "sprites/coin.png", while "ui/coin.png" is passed on unchanged. A dot
// alone is enough to count as a path, so a bare sprite name cannot contain one.
std::shared_ptr<const Image> GlRenderer::SpriteImage(World& world, const std::string& sprite) {
    if (sprite.empty()) return nullptr;
    // A bare name is a sprite of content/sprites; a path or a built-in image is used as it is.
    bool path = sprite.find('/') != std::string::npos || sprite.find('.') != std::string::npos;
    return world.System<RenderSystem>().GetImage(path ? sprite : "sprites/" + sprite + ".png");
}

// Draws the sprites and then the texts that stand in the world, blended and tested against the
// scene's depth. Texts therefore come over the sprites, whatever the sorting order.
void GlRenderer::DrawWorldInterface(World& world, const UiDrawList& list) {
    if (list.worldSprites.empty() && list.worldTexts.empty()) return;
    // A flipped sprite has a negative scale, which reverses its winding; with culling on, its
    // visible side would vanish.
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    GpuMesh* quad = Upload(quad_);
    std::vector<const UiWorldSprite*> sprites;
    for (const UiWorldSprite& sp : list.worldSprites) {
        if (sp.color.a > 0.0f) sprites.push_back(&sp);
    }
    // Pointers are sorted, so the list itself stays as it is. Sprites of equal order keep their
    // place in it.
    std::stable_sort(sprites.begin(), sprites.end(),
                     [](auto* a, auto* b) { return a->sortingOrder < b->sortingOrder; });
    for (const UiWorldSprite* sp : sprites) {
        Material m;
        m.shader = ShaderKind::Unlit;
        m.color = sp->color;
        m.floats.push_back({"_ZWrite", 0.0f});
        auto image = SpriteImage(world, sp->sprite);
        float aspect = image && !image->empty()
                           ? static_cast<float>(image->width) / static_cast<float>(image->height)
                           : 1.0f;
        m.liveTexture = image;
        // Only the width is scaled by the aspect: a 200 x 100 image gives 2, so the sprite is
        // twice as wide as high. A missing image counts as square.
        Matrix4x4 scale =
            Matrix4x4::TRS({}, {}, {aspect * (sp->flipX ? -1.0f : 1.0f), sp->flipY ? -1.0f : 1.0f, 1.0f});
        DrawMesh(*quad, sp->localToWorld * scale, m, world);
    }
    glUseProgram(mesh_.id);
    for (const UiWorldText& t : list.worldTexts) {
        if (t.color.a <= 0.0f || t.text.empty()) continue;
        std::string text = t.text;
        static constexpr int kMaxQuads = 4000;
        // stb_easy_font writes 16 bytes a vertex (x, y, z and a packed colour), so a quad is 16
        // floats. It stops when the buffer is full, so a very long text is cut short.
        std::vector<float> raw(static_cast<std::size_t>(kMaxQuads) * 4 * 4);
        int quads = stb_easy_font_print(0, 0, text.data(), nullptr, raw.data(),
                                        static_cast<int>(raw.size() * sizeof(float)));
        float w = static_cast<float>(stb_easy_font_width(text.data()));
        float h = static_cast<float>(stb_easy_font_height(text.data()));
        // Anchors are numbered row by row, three to a row. Anchor 5 has column 2 and row 1, so ox
        // is -w and oy is -h / 2: the text ends at the origin and is centred on it vertically.
        int col = static_cast<int>(t.anchor) % 3, row = static_cast<int>(t.anchor) / 3;
        float ox = -w * 0.5f * static_cast<float>(col), oy = -h * 0.5f * static_cast<float>(row);
        // The glyphs' font units are easy-font pixels, 12 to a line: one line is fontSize * characterSize
        // / 10.
        float unit = static_cast<float>(t.fontSize) * t.characterSize / 10.0f / 12.0f;
        std::vector<float> v;
        v.reserve(static_cast<std::size_t>(quads) * 6 * 8);
        for (int q = 0; q < quads; ++q) {
            const float* base = &raw[static_cast<std::size_t>(q) * 16];
            for (int k : {0, 1, 2, 0, 2, 3}) {
                const float* p = base + k * 4;
                // y is negated because the font counts downwards and the world upwards. The packed
                // colour is skipped; the material's colour is used.
                v.insert(v.end(),
                         {(p[0] + ox) * unit, -(p[1] + oy) * unit, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f});
            }
        }
        if (v.empty()) continue;
        Material m;
        m.shader = ShaderKind::Unlit;
        m.color = t.color;
        m.floats.push_back({"_ZWrite", 0.0f});
        // A temporary view of the renderer's own text buffers, so it must not be deleted. Each
        // text refills the same buffer just before its draw.
        GpuMesh g;
        g.vao = textVao_;
        glBindBuffer(GL_ARRAY_BUFFER, textVbo_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data(),
                     GL_STREAM_DRAW);
        g.indexCount = static_cast<int>(v.size() / 8);
        DrawMeshArrays(g, t.localToWorld, m, world);
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
}

// Records the 2D interface into ImGui's background list, which lies under ImGui's windows. It must
// be called inside an ImGui frame, and nothing appears until ImGui's draw data is rendered.
void GlRenderer::DrawInterface(World& world, void* imguiFont, float pixelsPerPoint) {
    UiSystem* ui = world.FindSystem<UiSystem>();
    if (!ui) return;
    UiDrawList list = ui->BuildDrawList();
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    ImFont* font = static_cast<ImFont*>(imguiFont);
    // Item rectangles are in drawable pixels and ImGui works in points: at 2 pixels a point, x =
    // 300 becomes 150. A scale of zero or less falls back to 1.
    const float s = pixelsPerPoint > 0.0f ? 1.0f / pixelsPerPoint : 1.0f;
    auto color = [](Color c) {
        return ImGui::ColorConvertFloat4ToU32(
            ImVec4(Mathf::Clamp01(c.r), Mathf::Clamp01(c.g), Mathf::Clamp01(c.b), Mathf::Clamp01(c.a)));
    };
    for (const UiDrawItem& item : list.items) {
        if (item.color.a <= 0.0f) continue;
        ImVec2 a(item.rect.x * s, item.rect.y * s), b(item.rect.xMax() * s, item.rect.yMax() * s);
        switch (item.kind) {
            case UiDrawItem::Kind::Rect:
                draw->AddRectFilled(a, b, color(item.color));
                break;
            case UiDrawItem::Kind::Image: {
                auto image = SpriteImage(world, item.sprite);
                // Without its image the item still shows, as a plain rectangle in its colour.
                if (!image) {
                    draw->AddRectFilled(a, b, color(item.color));
                    break;
                }
                // Textures are stored bottom row first.
                unsigned id = Texture(image, 0);
                // ImGui stores only the texture's name here, so the texture must still exist when
                // the draw data is rendered.
                draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(id)), a, b,
                               ImVec2(0, 1), ImVec2(1, 0), color(item.color));
                break;
            }
            case UiDrawItem::Kind::Text: {
                if (!font || item.text.empty()) break;
                float size = std::max(1.0f, item.fontSize * s);
                // ImGui takes a wrap width of 0 as no wrapping at all, so a very narrow box is
                // given 1 instead.
                float wrap = std::max(1.0f, (b.x - a.x));
                ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, wrap, item.text.c_str());
                // Numbered like the world texts' anchors: alignment 4 is column 1, row 1, which
                // puts half of the spare room before the text both ways. A text larger than its
                // box has negative spare room and overflows evenly when centred.
                int col = static_cast<int>(item.alignment) % 3, row = static_cast<int>(item.alignment) / 3;
                ImVec2 pos(a.x + (b.x - a.x - extent.x) * 0.5f * static_cast<float>(col),
                           a.y + (b.y - a.y - extent.y) * 0.5f * static_cast<float>(row));
                draw->AddText(font, size, pos, color(item.color), item.text.c_str(), nullptr, wrap);
                break;
            }
        }
    }
}

// Must run once a frame and before anything is drawn, since it frees textures and meshes that a
// running frame could still be using.
void GlRenderer::ReleaseUnused() {
    // Images and meshes only this cache still holds are gone from the game (a past video frame, a mesh
    // of an unloaded scene): their GPU copies go too.
    for (auto it = textures_.begin(); it != textures_.end();) {
        // A count of 1 means only the cache's own `keep` is left. If the same picture is loaded
        // again later it is a new object and gets a new upload.
        if (it->second.keep.use_count() == 1) {
            glDeleteTextures(1, &it->second.id);
            it = textures_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = meshes_.begin(); it != meshes_.end();) {
        if (it->second.keep.use_count() == 1) {
            glDeleteVertexArrays(1, &it->second.vao);
            glDeleteBuffers(1, &it->second.vbo);
            glDeleteBuffers(1, &it->second.ebo);
            it = meshes_.erase(it);
        } else {
            ++it;
        }
    }
    // Camera images of backgrounds that did not draw last frame.
    for (auto it = backgrounds_.begin(); it != backgrounds_.end();) {
        if (!backgroundsDrawn_.count(it->first)) {
            glDeleteTextures(1, &it->second.id);
            it = backgrounds_.erase(it);
        } else {
            ++it;
        }
    }
    // The coming frame collects its marks afresh. A second call before any drawing would find no
    // marks and free the backgrounds still in use.
    backgroundsDrawn_.clear();
}

// Returns the window's picture with the top row first. It reads the back buffer, so it has to be
// called after drawing and before the buffers are swapped, as their contents are undefined after
// that.
Image GlRenderer::ReadScreen(int width, int height) {
    Image raw(width, height), out(width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.rgba.data());
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        std::copy_n(&raw.rgba[static_cast<std::size_t>(height - 1 - y) * row], row,
                    &out.rgba[static_cast<std::size_t>(y) * row]);
    // The window's alpha is whatever blending left, or may not be stored at all, so the picture is
    // made fully opaque.
    for (std::size_t i = 3; i < out.rgba.size(); i += 4)
        out.rgba[i] = 255;
    return out;
}

}  // namespace rs
