import logo from './assets/logo.svg';

// The frame of the page; the screens arrive in their own modules.
export function App() {
  return (
    <main class="start">
      <img class="start__logo" src={logo} alt="" width={72} height={72} />
      <h1 class="start__title">
        Corval<span>ith</span>
      </h1>
      <p class="start__tagline">Find anything in your files</p>
    </main>
  );
}
